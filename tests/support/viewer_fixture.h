#pragma once
// A test that runs the viewer binary headless against the reference cloud on loopback: the
// cloud serving the sample pack, its deployment file, and the viewer's arguments for a
// script in a temporary folder, with its report and log there too.
#include "refcloud/ref_cloud.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class ViewerFixture : public ::testing::Test {
protected:
    ViewerFixture() {
        refcloud::Options o;
        o.packDir = std::filesystem::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces";
        cloud_ = std::make_unique<refcloud::RefCloud>(o);
        cloud_->WriteDeployment(work_.path() / "deployment.json");
    }
    // The viewer's command line for `script` (written to the folder), then `extra`.
    std::vector<std::string> Args(const std::string& script, const std::vector<std::string>& extra) const {
        std::ofstream(work_ / "script.txt") << script;
        std::vector<std::string> args = {HALVANE_BINARY,
                                         "--headless",
                                         "--streaming-assets",
                                         std::string(HALVANE_SOURCE_DIR) + "/assets/StreamingAssets",
                                         "--persistent-data",
                                         work_ / "data",
                                         "--deployment",
                                         work_ / "deployment.json",
                                         "--location",
                                         "48.8584,2.2945",
                                         "--reachability",
                                         "reachable",
                                         "--script",
                                         work_ / "script.txt",
                                         "--report",
                                         work_ / "report.json"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // The log file goes to the folder too.
    std::vector<std::string> Env() const { return {"XDG_STATE_HOME=" + (work_ / "state")}; }
    nlohmann::json Report() const {
        std::ifstream in(work_.path() / "report.json", std::ios::binary);
        return nlohmann::json::parse(in);
    }

    TempDir work_;
    std::unique_ptr<refcloud::RefCloud> cloud_;
};

}  // namespace testsupport
