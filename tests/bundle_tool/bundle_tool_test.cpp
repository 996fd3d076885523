// halvane-bundle list, run as a process on the sample pack's bundles and on bad files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>

#include "bundle_listing.h"
#include "support/child_process.h"

#ifdef HALVANE_BUNDLE_TOOL

namespace {

namespace fs = std::filesystem;

// What one run left behind. The exit code starts at -1, which matches neither the 0 nor the 1 that
// the tests compare with.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Standard error goes to a file so that the test can tell the two streams apart.
ToolRun Tool(const std::string& args, const fs::path& errFile) {
    // The redirection is part of the command text, so run.out holds standard output alone. It also
    // empties the file at the start of each run, so a message from an earlier run is not read
    // again.
    const auto run = testsupport::RunProcess(std::string(HALVANE_BUNDLE_TOOL) + " " + args + " 2>" + errFile.string());
    std::ifstream in(errFile);
    return {run.exitCode, run.out, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

std::string Pack(const char* file) { return std::string(HALVANE_SOURCE_DIR) + "/assets/SamplePlaces/" + file; }

// Gives each test a scratch folder and removes it afterwards with all it holds. The process id in
// its name keeps test processes that run at the same time apart.
class BundleTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("hv_bundle_tool_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    ToolRun List(const std::string& args) { return Tool("list " + args, dir_ / "err.txt"); }
    // The unnamed stream is destroyed at the end of its statement, so the bytes are flushed and
    // the file closed before the path is returned.
    fs::path Write(const char* name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }
    fs::path dir_;
};

TEST_F(BundleTool, ListsTheAssetsWithTheirHierarchyAndCounts) {
    const ToolRun run = List(Pack("Bundles/props.glb"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("props.glb: 2 assets"), std::string::npos) << run.out;
    // The leading newline pins the asset's name to the start of a line. Its child is looked up
    // below with four spaces before the name, so the two checks together prove the indentation.
    EXPECT_NE(run.out.find("\nSign  (nodes 2, meshes 2,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("textures 1)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n    SignPost [mesh, 1 material]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nPillar  (nodes 1,"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.empty());
}

// A 2.6 KB file whose three JPEGs announce 16384² each (1 GiB of RGBA apiece, all of it
// allocated before the decode failed, when listing decoded them): listed from the image
// headers alone, each refusal naming the image, its size and the budget.
TEST_F(BundleTool, ListingReadsPictureHeadersAndDecodesNothing) {
    const ToolRun run = List(std::string(HALVANE_SOURCE_DIR) + "/tests/bundle_tool/fixtures/huge_pictures.glb");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("huge_pictures.glb: 3 assets"), std::string::npos) << run.out;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The texture is still counted although its picture is refused.
        EXPECT_NE(run.out.find("Panel" + std::to_string(i) + "  (nodes 1, meshes 1, materials 1, textures 1)"),
                  std::string::npos) << run.out;
        // 16384 x 16384 is 268435456 pixels, four times the budget of 67108864, so each picture
        // exceeds it alone.
        EXPECT_NE(run.out.find("warning: image " + std::to_string(i) +
                               ": 16384x16384 would pass the bundle's budget of 67108864 decoded pixels"),
                  std::string::npos) << run.out;
    }
    EXPECT_EQ(run.out.find("invalid JPEG"), std::string::npos) << "no decode was tried: " << run.out;
}

TEST_F(BundleTool, JsonNamesEveryAssetAndItsChildren) {
    const ToolRun run = List(Pack("Bundles/markers.glb") + " --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The parse throws on anything that is not JSON, so a stray line on standard output fails the
    // test here.
    const auto j = nlohmann::json::parse(run.out);
    // The parsed value is const and may not be indexed past its end, so the size has to hold
    // before the elements are read.
    ASSERT_EQ(j["assets"].size(), 2u);
    EXPECT_EQ(j["assets"][0]["name"], "Arrow");
    EXPECT_EQ(j["assets"][0]["hierarchy"]["children"][0]["name"], "ArrowHead");
    EXPECT_EQ(j["assets"][0]["nodes"], 2);
    EXPECT_EQ(j["assets"][1]["name"], "Cube");
    EXPECT_TRUE(j["assets"][1]["hierarchy"]["mesh"].get<bool>());
}

TEST_F(BundleTool, BadFilesGetOneClearLineAndExitCodeOne) {
    std::string glb;
    {
        // The whole bundle is read so that half of it can be written back: the beginning is intact
        // and only the rest is gone.
        std::ifstream in(Pack("Bundles/props.glb"), std::ios::binary);
        glb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Each path serves twice, as the tool's argument and as the text its error line must name.
    const struct {
        const char* name;
        std::string path;
        std::string says;
    } cases[] = {
        {"missing", (dir_ / "none.glb").string(), "cannot open the file"},
        {"a picture", Pack("Pictures/plaza_2.jpg"), "not a valid glb"},
        {"cut short", Write("short.glb", glb.substr(0, glb.size() / 2)).string(), "not a valid glb"},
        {"empty", Write("empty.glb", "").string(), "not a valid glb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = List(c.path);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        // Searching backwards from position 0 can match only there, so this asks whether the line
        // starts with the tool's name and the path.
        EXPECT_EQ(run.err.rfind("halvane-bundle: " + c.path + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // One newline means one line that is also ended; an added hint or a second message would
        // raise the count.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_NE(List("").exitCode, 0) << "a missing FILE is a usage error";
}

}  // namespace

#endif
