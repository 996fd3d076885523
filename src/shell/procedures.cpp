#include "shell/procedures.h"

#include "engine/application.h"
#include "engine/log.h"
#include "framework/loader/scene_loader_manager.h"
#include "framework/util/do_encoding.h"
#include "appfw/json_helper.h"
#include "shell/application_entry.h"
#include "shell/loading_view.h"

namespace Halvane {
namespace {

void ShowLoadingView(bool enable) {
    if (auto* view = ApplicationEntry::FullScreenLoadView) view->SetEnable(enable, true);
}

}  // namespace

// ---- ProcedureStartLaunch --------------------------------------------------------

ProcedureStartLaunch::ProcedureStartLaunch()
    : debugFilePath(engine::Application::streamingAssetsPath() + "/debugMode.json") {}

void ProcedureStartLaunch::OnEnter(appfw::ProcedureOwner& owner) {
    ProcedureBase::OnEnter(owner);
    if (auto* view = ApplicationEntry::FullScreenLoadView) view->SetEnable(false, true);
    if (auto* events = ApplicationEntry::Event) {
        events->Subscribe(appfw::WebRequestSuccessEventArgs::EventId, this, &ProcedureStartLaunch::OnDebugInfoLoadFinish);
        events->Subscribe(appfw::WebRequestFailureEventArgs::EventId, this, &ProcedureStartLaunch::OnDebugInfoLoadFail);
    }
    if (auto* web = ApplicationEntry::WebRequest) {
        web->AddWebRequest(debugFilePath);
    } else {
        engine::Log::Error("ProcedureStartLaunch: no web-request component; starting without a debug-mode record");
        LoadMainScene();
    }
}

void ProcedureStartLaunch::OnDebugInfoLoadFinish(const appfw::GameEventArgs& e) {
    const auto& args = static_cast<const appfw::WebRequestSuccessEventArgs&>(e);
    if (args.webRequestUri != debugFilePath) return;
    const std::string text = KestFramework::DoEncoding::GetStringUTF8(args.GetWebResponseBytes());
    std::string error;
    if (auto record = appfw::Json::ToObject<Halvane::DebugMode>(text, &error)) {
        ApplicationEntry::DebugMode = std::move(*record);
    } else {
        // A file that exists but is not a record: continue as if there were none.
        engine::Log::Error("ProcedureStartLaunch.OnDebugInfoLoadFinish error: " + debugFilePath +
                           " is not a valid debug-mode record: " + error);
    }
    LoadMainScene();
}

void ProcedureStartLaunch::OnDebugInfoLoadFail(const appfw::GameEventArgs& e) {
    const auto& args = static_cast<const appfw::WebRequestFailureEventArgs&>(e);
    if (args.webRequestUri != debugFilePath) return;
    LoadMainScene();
}

void ProcedureStartLaunch::LoadMainScene() {
    if (!Owner) return;
    Owner->SetData<std::string>("NextScenePath", Utility::Scenes::MainScene());
    ChangeState<ProcedureLoadScene>();
}

void ProcedureStartLaunch::OnLeave(appfw::ProcedureOwner& owner, bool isShutdown) {
    if (auto* events = ApplicationEntry::Event) {
        events->Unsubscribe(appfw::WebRequestSuccessEventArgs::EventId, this, &ProcedureStartLaunch::OnDebugInfoLoadFinish);
        events->Unsubscribe(appfw::WebRequestFailureEventArgs::EventId, this, &ProcedureStartLaunch::OnDebugInfoLoadFail);
    }
    ProcedureBase::OnLeave(owner, isShutdown);
}

// ---- ProcedureLoadScene ----------------------------------------------------------

void ProcedureLoadScene::OnEnter(appfw::ProcedureOwner& owner) {
    ProcedureBase::OnEnter(owner);
    ShowLoadingView(true);
    auto* loader = ApplicationEntry::SceneLoader();
    if (!loader) {
        engine::Log::Error("ProcedureLoadScene: no scene loader manager is registered");
        return;
    }
    loader->OnLoadFinish.AddListener(this, &ProcedureLoadScene::OnLoadFinish);
    for (const std::string& name : loader->GetLoadedSceneAssetNames()) loader->UnloadScene(name);
    if (auto* base = ApplicationEntry::Base) base->ResetNormalGameSpeed();
    const auto next = owner.GetData<std::string>("NextScenePath");
    if (!next) {
        engine::Log::Error("ProcedureLoadScene: \"NextScenePath\" is not set");
        return;
    }
    loader->LoadScene(*next);
}

void ProcedureLoadScene::OnLoadFinish(std::string sceneName) {
    ShowLoadingView(false);
    if (sceneName == Utility::Scenes::MainScene()) ChangeState<ProcedureMainSceneLuncher>();
    else if (sceneName == Utility::Scenes::ARScene()) ChangeState<ProcedureARSceneLuncher>();
}

void ProcedureLoadScene::OnLeave(appfw::ProcedureOwner& owner, bool isShutdown) {
    if (auto* loader = ApplicationEntry::SceneLoader())
        loader->OnLoadFinish.RemoveListener(this, &ProcedureLoadScene::OnLoadFinish);
    ShowLoadingView(false);
    ProcedureBase::OnLeave(owner, isShutdown);
}

// ---- ProcedureMainSceneLuncher ---------------------------------------------------

void ProcedureMainSceneLuncher::OnEnter(appfw::ProcedureOwner& owner) {
    ProcedureBase::OnEnter(owner);
    state = MainUIState::Main;
    if (auto v = owner.GetData<int32_t>("MainUIState")) state = static_cast<MainUIState>(*v);
}

void ProcedureMainSceneLuncher::OnUpdate(appfw::ProcedureOwner& owner, float, float) {
    switch (state) {
        case MainUIState::Map: ChangeState<ProcedureMainSceneMaps>(); break;
        case MainUIState::Main: ChangeState<ProcedureMainSceneMenu>(); break;
        default: break;
    }
}

void RegisterProcedures(appfw::ProcedureComponent& component) {
    component.AddProcedure<ProcedureStartLaunch>();
    component.AddProcedure<ProcedureLoadScene>();
    component.AddProcedure<ProcedureMainSceneLuncher>();
    component.AddProcedure<ProcedureMainSceneMenu>();
    component.AddProcedure<ProcedureMainSceneMaps>();
    component.AddProcedure<ProcedureARSceneLuncher>();
    component.SetEntrance<ProcedureStartLaunch>();
}

}  // namespace Halvane
