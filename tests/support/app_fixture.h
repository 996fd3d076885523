#pragma once
// The real start scene against the reference cloud: streaming assets and persistent data in
// temporary folders (the shipped configuration copies are copied in), the sample place pack
// served on loopback, its deployment applied, and a manual clock paced for real I/O.
#include "cloud/deployment.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/web/web_system.h"
#include "input/input_system.h"
#include "refcloud/ref_cloud.h"
#include "scenes/scenes.h"
#include "shell/application_entry.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace testsupport {

class AppTest : public ::testing::Test {
protected:
    AppTest() {
        namespace fs = std::filesystem;
        fs::copy(fs::path(HALVANE_SOURCE_DIR) / "assets/StreamingAssets/Configs", assets_.path() / "Configs",
                 fs::copy_options::recursive);
        refcloud::Options o;
        o.packDir = fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces";
        cloud_ = std::make_unique<refcloud::RefCloud>(o);
        cloud_->WriteDeployment(data_.path() / "deployment.json");
        engine::Application::SetStreamingAssetsPath(assets_.str());
        engine::Application::SetPersistentDataPath(data_.str());
        engine::Application::SetPlatform(engine::RuntimePlatform::LinuxEditor);
        engine::Application::SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalArea);
        engine::Prefs::Reload();
        auto d = Halvane::LoadDeployment(data_.path() / "deployment.json");
        EXPECT_TRUE(d) << d.ErrorText();
        if (d) Halvane::ApplyDeployment(d.Value());
    }
    ~AppTest() override {
        engine_.reset();
        Halvane::ApplicationEntry::ResetStatics();
        engine::Application::SetReachabilityOverride(std::nullopt);
    }
    // Builds the start scene and runs frames until the entry has started.
    void StartApp() {
        engine_ = std::make_unique<engine::Engine>();
        input::InputSystem::Install(*engine_);  // as the app does at start-up
        clock_ = std::make_unique<engine::ManualClock>(*engine_);
        Halvane::ApplicationEntry::ResetStatics();
        Halvane::Scenes::RegisterAll();
        ASSERT_NE(engine::SceneManager::LoadStartScene(Halvane::Scenes::kStartScenePath), nullptr);
        clock_->Step();
    }
    // Ends this run (quit notifications, destruction) as the app does at exit.
    void StopApp() {
        engine_->Shutdown();
        clock_.reset();
        engine_.reset();
        Halvane::ApplicationEntry::ResetStatics();
    }
    // Frames paced on the wall clock for real I/O; the wall cap is a safety net only, wide
    // enough for a loaded two-core machine.
    bool StepUntil(const std::function<bool()>& pred, double wallSeconds = 120) {
        return clock_->StepUntilPaced(pred, wallSeconds);
    }
    void StepFrames(int n) {
        for (int i = 0; i < n; ++i) clock_->Step();
    }

    TempDir assets_, data_;
    std::unique_ptr<refcloud::RefCloud> cloud_;
    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<engine::ManualClock> clock_;
};

}  // namespace testsupport
