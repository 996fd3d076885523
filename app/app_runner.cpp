#include "app/app_runner.h"

#include "appfw/framework.h"
#include "cloud/deployment.h"
#include "appfw/procedure.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "framework/loader/scene_loader_manager.h"
#include "scenes/scenes.h"
#include "shell/application_entry.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

namespace Halvane::App {
namespace {

namespace fs = std::filesystem;

class ErrorCollector : public engine::LogSink {
public:
    explicit ErrorCollector(std::vector<std::string>& out) : out_(out) {}
    void Write(const engine::LogEntry& e) override {
        if (e.level == engine::LogLevel::Error) out_.push_back(e.text);
    }

private:
    std::vector<std::string>& out_;
};

std::string CheckFolder(const std::string& path, const char* what) {
    std::error_code ec;
    if (path.empty()) return std::string(what) + " folder is not set";
    if (!fs::is_directory(path, ec)) return std::string(what) + " folder does not exist: " + path;
    if (fs::directory_iterator(path, ec); ec) return std::string(what) + " folder is not readable: " + path + " (" + ec.message() + ")";
    return {};
}

}  // namespace

std::string RunReport::ToJson() const {
    nlohmann::ordered_json j;
    j["procedures"] = procedures;
    j["scenesLoaded"] = scenesLoaded;
    j["scenesUnloaded"] = scenesUnloaded;
    j["debugMode"] = debugMode;
    j["errors"] = errors;
    j["frames"] = frames;
    j["exitReason"] = exitReason;
    j["deployment"] = {{"path", deploymentPath}, {"error", deploymentError}};
    return j.dump(2);
}

int Run(const RunOptions& options, RunReport& report, std::string& error) {
    std::optional<engine::RuntimePlatform> platform = engine::RuntimePlatform::LinuxEditor;
    if (!options.platform.empty()) platform = engine::Application::ParsePlatform(options.platform);
    if (!platform) {
        error = "unknown platform '" + options.platform +
                "' (expected android, iphone, linux-player, windows-player, macos-player, linux-editor, "
                "windows-editor or macos-editor)";
        return 2;
    }
    if (auto e = CheckFolder(options.streamingAssets, "streaming-assets"); !e.empty()) {
        error = e;
        return 2;
    }
    std::optional<engine::NetworkReachability> reach;
    if (options.reachability == "reachable") reach = engine::NetworkReachability::ReachableViaLocalArea;
    else if (options.reachability == "unreachable") reach = engine::NetworkReachability::NotReachable;
    else if (!options.reachability.empty() && options.reachability != "auto") {
        error = "unknown reachability '" + options.reachability + "' (expected auto, reachable or unreachable)";
        return 2;
    }

    engine::Application::SetPlatform(*platform);
    engine::Application::SetReachabilityOverride(reach);
    engine::Application::SetStreamingAssetsPath(fs::absolute(options.streamingAssets).lexically_normal().string());
    engine::Application::SetPersistentDataPath(options.persistentData.empty()
                                                   ? engine::Application::DefaultPersistentDataPath()
                                                   : fs::absolute(options.persistentData).string());
    engine::Prefs::Reload();

    auto collector = std::make_shared<ErrorCollector>(report.errors);
    engine::Log::AddSink(collector);
    // Without deployment settings the app still runs from its local configuration copies;
    // the cloud loads then fail with their own messages.
    report.deploymentPath = options.deploymentPath.empty()
                                ? engine::Application::streamingAssetsPath() + "/deployment.json"
                                : fs::absolute(options.deploymentPath).string();
    if (auto deployment = LoadDeployment(report.deploymentPath)) {
        ApplyDeployment(deployment.Value());
    } else {
        report.deploymentError = deployment.ErrorText();
        engine::Log::Error("Deployment settings not applied: " + report.deploymentError);
    }
    report.exitReason = "quit";
    {
        engine::Engine eng;
        ApplicationEntry::ResetStatics();
        Scenes::RegisterAll();
        if (!engine::SceneManager::LoadStartScene(Scenes::kStartScenePath)) {
            error = "the start scene could not be built";
            engine::Log::RemoveSink(collector);
            return 1;
        }
        if (auto* procedures = appfw::Framework::GetComponent<appfw::ProcedureComponent>()) {
            procedures->SetEnteredListener([&](appfw::ProcedureBase& p) {
                const std::string name = p.Name();
                report.procedures.push_back(name);
                engine::Log::Info("===== procedure: " + name);
                if (!options.quitOn.empty() && name == options.quitOn) {
                    report.exitReason = "quit-on " + name;
                    engine::Application::Quit();
                }
            });
        }
        if (auto* loader = engine::FindObjectOfType<KestFramework::Loader::SceneLoaderManager>()) {
            loader->OnLoadFinish.AddListener(&report, [&](const std::string& s) { report.scenesLoaded.push_back(s); });
            loader->OnUnloadFinish.AddListener(&report, [&](const std::string& s) { report.scenesUnloaded.push_back(s); });
        }

        auto stop = [&] {
            if (options.maxFrames > 0 && report.frames >= options.maxFrames) {
                report.exitReason = "max-frames";
                return true;
            }
            return false;
        };
        if (options.manualClock) {
            // Fixed deltas for repeatable time, paced on the wall clock so that real I/O
            // (files, loopback HTTPS) completes within the frame budget as it would in the app.
            engine::ManualClock clock(eng, 1.0 / options.frameRate);
            clock.StepUntilPaced(
                [&] {
                    if (eng.quitRequested() || stop()) return true;
                    ++report.frames;
                    return false;
                },
                1e9);
        } else {
            engine::RealClock clock(eng, options.frameRate);
            clock.Run([&] {
                if (stop()) return true;
                ++report.frames;
                return false;
            });
        }
        report.debugMode = ApplicationEntry::IsDebugMode();
        eng.Shutdown();
        ApplicationEntry::ResetStatics();
    }
    engine::Log::RemoveSink(collector);

    if (!options.reportPath.empty()) {
        if (auto e = engine::WriteFileAtomic(options.reportPath, report.ToJson() + "\n"); !e.empty()) {
            error = "could not write the report " + options.reportPath + ": " + e;
            return 1;
        }
    }
    return 0;
}

}  // namespace Halvane::App
