#pragma once
// The main-menu flow end to end: the real start and main-menu scenes over the reference cloud,
// either through App::Run (the whole app, as the executable runs it) or through this test's
// own engine loop when a test must change the world mid-run or look at scene objects.
#include "app/app_runner.h"
#include "appfw/procedure.h"
#include "engine/location/location_service.h"
#include "engine/location/permission.h"
#include "glasses/simulated_device.h"
#include "shell/procedures.h"
#include "support/app_fixture.h"
#include "ui/main_menu.h"
#include "ui/multilanguage/multi_language.h"
#include "ui/xr_ui_canvas_root.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mainmenu {

using Halvane::App::RunOptions;
using Halvane::App::RunReport;

// One place of a region file; `at` is latitude, longitude in degrees.
struct Place {
    std::string label;
    std::optional<std::pair<double, double>> at = {};
    bool enable = true;
    std::string image = {};
    std::string image2 = {};
    std::string datum = {};  // empty: the key is left out
};

inline nlohmann::json RegionFile(const std::vector<Place>& places) {
    auto list = nlohmann::json::array();
    for (const Place& p : places) {
        list.push_back({{"Label", p.label},
                        {"Name", "Place " + p.label},
                        {"Description", "About " + p.label},
                        {"Scene", ""},
                        {"Image", p.image},
                        {"Image2", p.image2},
                        {"Enable", p.enable},
                        {"DebugMode", false},
                        {"location", p.at ? nlohmann::json{{"longitude", p.at->second}, {"latitude", p.at->first}}
                                          : nlohmann::json()}});
        if (p.at && !p.datum.empty()) list.back()["location"]["datum"] = p.datum;
    }
    return {{"regionsConfig", list}};
}

inline std::vector<std::string> Labels(const std::vector<RunReport::MapEntry>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.label);
    return out;
}

inline bool Contains(const std::vector<std::string>& texts, const std::string& fragment) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(fragment) != std::string::npos; });
}

inline std::string Joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += "\n  " + t;
    return out;
}

class MenuFlow : public testsupport::AppTest {
protected:
    MenuFlow() {
        // A run logs a few hundred lines; failures print what they need.
        engine::Log::SetConsole(false);
        ForgetProcessState();
        deployment_ = data_ / "deployment.json";
        options_.streamingAssets = assets_.str();
        options_.persistentData = data_.str();
        options_.deploymentPath = deployment_;
        options_.reachability = "reachable";
        options_.manualClock = true;
        options_.headless = true;  // no window from a developer's shell with DISPLAY set
        // A safety net on every run (frames are paced at 60 a second of wall time, so this is
        // minutes): the scripts end the runs, waiting for what they need to see.
        options_.maxFrames = 15000;
        std::filesystem::create_directories(work_.path());
    }
    ~MenuFlow() override {
        engine_.reset();
        ForgetProcessState();
        engine::Log::SetConsole(true);
    }

    // What a new process would start without: the settings and answers that live only in
    // memory (the persistent settings on disk stay).
    static void ForgetProcessState() {
        engine::LocationService::Reset();
        engine::Permission::Reset();
        KestFramework::MultiLanguage::language.reset();
        Halvane::XRUICanvasRoot::use3DCanvas = false;
        glasses::SimulatedDevice::Instance().Reset();
    }

    // A persistent setting in the persistent-data folder (settings.json), as a device keeps it.
    void Setting(const std::string& key, const std::string& value) {
        engine::Application::SetPersistentDataPath(data_.str());
        engine::Prefs::Reload();
        engine::Prefs::SetString(key, value);
    }
    void Setting(const std::string& key, float value) {
        engine::Application::SetPersistentDataPath(data_.str());
        engine::Prefs::Reload();
        engine::Prefs::SetFloat(key, value);
    }

    std::string RegionContentId() const { return cloud_->GetDeployment().configContentIds.RegionDatas; }

    // Serves `regions` as the cloud copy of the region file.
    void ServeRegions(const nlohmann::json& regions) { ServeRegionText(regions.dump(2)); }
    void ServeRegionText(const std::string& text) {
        const std::string file = work_ / "RegionDatas.json";
        std::ofstream(file, std::ios::binary) << text;
        cloud_->AddContent(RegionContentId(), file, 1735480000000);
    }

    void Script(const std::string& text) {
        options_.scriptPath = work_ / "user.script";
        std::ofstream(options_.scriptPath, std::ios::binary) << text;
    }

    RunReport RunApp(int expectedCode = 0, std::string* errorOut = nullptr) {
        RunReport report;
        std::string error;
        const int code = Halvane::App::Run(options_, report, error);
        EXPECT_EQ(code, expectedCode) << error << "\nerrors:" << Joined(report.errors);
        if (errorOut) *errorOut = error;
        return report;
    }

    // ---- the test's own engine loop -------------------------------------------------

    static appfw::ProcedureBase* Current() {
        auto* procedures = Halvane::ApplicationEntry::Procedure;
        return procedures ? procedures->CurrentProcedure() : nullptr;
    }
    template <class P> static P* CurrentIs() { return dynamic_cast<P*>(Current()); }
    static Halvane::MainMenuScene* Menu() { return engine::FindObjectOfType<Halvane::MainMenuScene>(true); }

    // Starts the app and waits for the main menu's entry buttons.
    void StartToMenu() {
        StartApp();
        ASSERT_TRUE(StepUntil([] {
            auto* menu = Menu();
            return CurrentIs<Halvane::ProcedureMainSceneMenu>() && menu && menu->Main && menu->Main->phoneMainBtn &&
                   menu->Main->phoneMainBtn->IsInteractable();
        })) << "the main menu did not open";
    }
    bool MapListOpen() {
        auto* maps = CurrentIs<Halvane::ProcedureMainSceneMaps>();
        return maps && maps->mapStatus == Halvane::ProcedureMainSceneMaps::MapsLoadStatus::Finish;
    }
    // Open and built: the list builds itself before its first frame, one frame after it opens.
    bool MapListShown() {
        auto* menu = Menu();
        return MapListOpen() && menu && menu->MapSelection && !menu->MapSelection->entries().empty();
    }
    bool PicturesSettled() {
        auto* menu = Menu();
        if (!MapListShown()) return false;
        for (const auto& [path, status] : menu->MapSelection->pictureStatus())
            if (status == "pending") return false;
        return true;
    }

    // Objects of that name in every loaded scene and the persistent one.
    static int CountObjects(const std::string& name) {
        int n = 0;
        std::function<void(engine::Transform*)> walk = [&](engine::Transform* t) {
            if (t->gameObject()->name() == name) ++n;
            for (engine::Transform* c : t->children()) walk(c);
        };
        auto scenes = engine::SceneManager::LoadedScenes();
        if (auto* persistent = engine::SceneManager::persistentScene()) scenes.push_back(persistent);
        for (engine::Scene* s : scenes)
            for (engine::GameObject* go : s->rootObjects()) walk(go->transform());
        return n;
    }

    testsupport::TempDir work_;
    std::string deployment_;
    RunOptions options_;
};

}  // namespace mainmenu
