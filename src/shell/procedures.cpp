/*
 * Runs the application as a chain of phases: launch, scene loading, main scene, menu, map list, AR
 * scene, and back through scene loading to the map list. A phase moves on with ChangeState, which
 * does nothing without the Owner that the base OnEnter sets and the base OnLeave clears, so the
 * overrides call the base first on entry and last on leaving. What the next phase reads is stored
 * before the change, and listeners added on entry are removed on leaving.
 */
#include "shell/procedures.h"

#include "ar/ar_scene_launcher.h"

#include "engine/application.h"
#include "engine/log.h"
#include "framework/loader/scene_loader_manager.h"
#include "framework/util/do_encoding.h"
#include "appfw/json_helper.h"
#include "ar/xr_player_source_manager.h"
#include "config/app_config.h"
#include "content/project_asset_manager.h"
#include "engine/engine.h"
#include "location/location_service.h"
#include "ui/main_menu.h"
#include "ui/xr_ui_canvas_root.h"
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
    // The handlers go in before the request is added, so its answer cannot come before there is
    // someone to hear it.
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
    // Handlers are subscribed by event type, so answers to other requests can arrive here as well;
    // the address picks out the one for debugFilePath.
    if (args.webRequestUri != debugFilePath) return;
    const std::string text = KestFramework::DoEncoding::GetStringUTF8(args.GetWebResponseBytes());
    std::string error;
    // DebugMode is replaced only by a record that parsed; a failed parse leaves it as it was, and
    // the launch goes on either way.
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

// Success, failure and a missing web-request component all lead here. The path must be stored
// before the change, because ProcedureLoadScene reads it in its OnEnter; a call after OnLeave
// finds Owner null and does nothing.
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
    // Listening starts before LoadScene, so a load that finishes at once is still heard.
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
    // The name is compared with the same paths that were asked for: "Corvale/Scenes/MainMenu"
    // leads to the main scene phase, "Corvale/Scenes/ARScene" to the AR phase. Any other name
    // hides the loading view and leaves this phase active.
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
    // The procedure object serves several visits, so the state is first set back to Main; a stored
    // 1, written by BackToMapsList, then makes it Map and skips the menu.
    state = MainUIState::Main;
    if (auto v = owner.GetData<int32_t>("MainUIState")) state = static_cast<MainUIState>(*v);
}

void ProcedureMainSceneLuncher::OnUpdate(appfw::ProcedureOwner& owner, float, float) {
    // The change is made on an update, not in OnEnter, so the entry is complete before the phase
    // is left. A stored number other than 0 or 1 matches no case and the phase stays.
    switch (state) {
        case MainUIState::Map: ChangeState<ProcedureMainSceneMaps>(); break;
        case MainUIState::Main: ChangeState<ProcedureMainSceneMenu>(); break;
        default: break;
    }
}

// ---- ProcedureMainSceneMenu ------------------------------------------------------

namespace {
// The phone entry's handler shares its name with the state's enter callback.
constexpr void (ProcedureMainSceneMenu::*kPhoneEnter)() = &ProcedureMainSceneMenu::OnEnter;
}  // namespace

void ProcedureMainSceneMenu::OnEnter(appfw::ProcedureOwner& owner) {
    ProcedureBase::OnEnter(owner);
    mainMenu = engine::FindObjectOfType<MainMenuScene>();
    if (!mainMenu) {
        engine::Log::Error("ProcedureMainSceneMenu: the main scene holds no MainMenuScene");
        return;
    }
    mainMenu->OpenMainMenu();
    if (mainMenu->Main) {
        mainMenu->Main->OnEnterClick.AddListener(this, kPhoneEnter);
        mainMenu->Main->OnNrealEnterClick.AddListener(this, &ProcedureMainSceneMenu::OnNrealEnter);
    }
    if (mainMenu->SceneMainCamera) mainMenu->SceneMainCamera->SetActive(!XRUICanvasRoot::use3DCanvas);
}

void ProcedureMainSceneMenu::OnEnter() {
    if (auto* data = ApplicationEntry::DataNode) data->SetData<bool>("NrealMode", false);
    // Set before the change, because the map phase decides about the main camera from use3DCanvas
    // as it enters.
    XRUICanvasRoot::SetUse3DCanvas(false);
    ChangeToMaps();
}

void ProcedureMainSceneMenu::OnNrealEnter() {
    if (auto* data = ApplicationEntry::DataNode) data->SetData<bool>("NrealMode", true);
    XRUICanvasRoot::SetUse3DCanvas(true);
    if (auto* players = ApplicationEntry::XRPlayerSource()) players->LoadNrealPlayerSource();
    // OnEnter set the camera by the mode in force before the click, so the glasses entry turns it
    // off here itself.
    if (mainMenu && mainMenu->SceneMainCamera) mainMenu->SceneMainCamera->SetActive(false);
    ChangeToMaps();
}

void ProcedureMainSceneMenu::ChangeToMaps() { ChangeState<ProcedureMainSceneMaps>(); }

void ProcedureMainSceneMenu::OnLeave(appfw::ProcedureOwner& owner, bool isShutdown) {
    if (mainMenu) {
        if (mainMenu->Main) {
            mainMenu->Main->OnEnterClick.RemoveListener(this, kPhoneEnter);
            mainMenu->Main->OnNrealEnterClick.RemoveListener(this, &ProcedureMainSceneMenu::OnNrealEnter);
        }
        mainMenu->CloseMainMenu();
    }
    mainMenu = {};
    ProcedureBase::OnLeave(owner, isShutdown);
}

// ---- ProcedureMainSceneMaps ------------------------------------------------------

void ProcedureMainSceneMaps::OnEnter(appfw::ProcedureOwner& owner) {
    ProcedureBase::OnEnter(owner);
    mainMenu = engine::FindObjectOfType<MainMenuScene>();
    if (mainMenu && mainMenu->MapSelection)
        mainMenu->MapSelection->SelectResult.AddListener(this, &ProcedureMainSceneMaps::OnMapSelect);
    // Back from a place the main scene comes anew, its camera on, and the menu (which turns
    // it off in glasses mode) is skipped: that camera would stand in front of the wearer's view.
    if (mainMenu && mainMenu->SceneMainCamera) mainMenu->SceneMainCamera->SetActive(!XRUICanvasRoot::use3DCanvas);
    ShowLoadingView(true);
    mapStatus = MapsLoadStatus::ContextNetwork;
    // Cleared before RequestLocation, which sets it to true at once when there is no location
    // manager.
    locationFinish = false;
    RequestLocation();
}

void ProcedureMainSceneMaps::RequestLocation() {
    LocationService* location = ApplicationEntry::GetManager<LocationService>();
    if (!location) {
        // Without a location manager there is no fix to wait for: the list keeps its order.
        locationFinish = true;
        return;
    }
    // The position itself is dropped: an empty result ends the wait as well as a found one, so
    // only the end of the request matters here.
    location->StartLocationOnce([this](std::optional<engine::LocationInfo>) { locationFinish = true; });
}

// Takes at most one step per update. With network and location ready, the first update asks for
// the location, the second starts the config loads, and the third is the earliest that can open
// the map list.
void ProcedureMainSceneMaps::OnUpdate(appfw::ProcedureOwner&, float, float) {
    switch (mapStatus) {
        case MapsLoadStatus::ContextNetwork:
            if (engine::Application::internetReachability() == engine::NetworkReachability::NotReachable) {
                if (mainMenu && mainMenu->NetChackingTip) mainMenu->NetChackingTip->Open();
                return;
            }
            if (mainMenu && mainMenu->NetChackingTip) mainMenu->NetChackingTip->Close();
            RequestLocation();
            mapStatus = MapsLoadStatus::Locating;
            return;
        case MapsLoadStatus::Locating:
            if (!locationFinish) return;
            if (auto* config = ApplicationEntry::AppConfig()) {
                if (config->RegionConfig) config->RegionConfig->StartLoading();
                if (config->MapInfoConfig) config->MapInfoConfig->StartLoading();
                if (config->ContentsConfig) config->ContentsConfig->StartLoading();
                if (config->DevicesConfig) config->DevicesConfig->StartLoading();
            }
            mapStatus = MapsLoadStatus::LoadConfig;
            return;
        case MapsLoadStatus::LoadConfig: {
            auto* config = ApplicationEntry::AppConfig();
            // One busy config is enough to wait. Missing configs count as done, and so does a
            // missing AppConfig, so the list then opens without them.
            const bool loading = config && ((config->RegionConfig && config->RegionConfig->LoadingConfig()) ||
                                            (config->MapInfoConfig && config->MapInfoConfig->LoadingConfig()) ||
                                            (config->ContentsConfig && config->ContentsConfig->LoadingConfig()) ||
                                            (config->DevicesConfig && config->DevicesConfig->LoadingConfig()));
            if (loading) return;
            if (mainMenu) mainMenu->OpenMapsList();
            ShowLoadingView(false);
            mapStatus = MapsLoadStatus::Finish;
            return;
        }
        case MapsLoadStatus::Finish:
        case MapsLoadStatus::Non: return;
    }
}

void ProcedureMainSceneMaps::OnMapSelect(std::string label) {
    if (auto* data = ApplicationEntry::DataNode) data->SetData<std::string>("MapLabel", label);
    if (Owner) Owner->SetData<std::string>("NextScenePath", Utility::Scenes::ARScene());
    ChangeState<ProcedureLoadScene>();
}

void ProcedureMainSceneMaps::OnLeave(appfw::ProcedureOwner& owner, bool isShutdown) {
    // With Non, OnUpdate has no step left to take; the next entry starts again from
    // ContextNetwork.
    mapStatus = MapsLoadStatus::Non;
    if (mainMenu) mainMenu->CloseMapsList();
    ProjectAssetManager::CancleAllLoad();
    locationFinish = false;
    if (mainMenu && mainMenu->MapSelection)
        mainMenu->MapSelection->SelectResult.RemoveListener(this, &ProcedureMainSceneMaps::OnMapSelect);
    mainMenu = {};
    ProcedureBase::OnLeave(owner, isShutdown);
}

// ---- ProcedureARSceneLuncher -----------------------------------------------------

void ProcedureARSceneLuncher::OnEnter(appfw::ProcedureOwner& owner) {
    ProcedureBase::OnEnter(owner);
    auto* scene = engine::FindObjectOfType<ARAnnotationSceneLauncher>(true);
    arScene = scene;
    if (!scene) {
        engine::Log::Error("ProcedureARSceneLuncher: no ARAnnotationSceneLauncher in the loaded scenes");
        return;
    }
    // The scene is initialised, then its components, then it is started; the back button is
    // connected last, so it cannot call BackToMapsList while the setup is running.
    scene->SpatialMapSceneInit();
    scene->InitComponent();
    scene->StartScene();
    scene->OnBackButtonClick.AddListener(this, &ProcedureARSceneLuncher::BackToMapsList);
}

// Goes back in three steps: the stored path makes ProcedureLoadScene load the main scene, the end
// of that load enters ProcedureMainSceneLuncher, and the stored 1 sends that phase on to the map
// list instead of the menu.
void ProcedureARSceneLuncher::BackToMapsList() {
    if (!Owner) return;
    Owner->SetData<std::string>("NextScenePath", Utility::Scenes::MainScene());
    Owner->SetData<int32_t>("MainUIState", static_cast<int32_t>(ProcedureMainSceneLuncher::MainUIState::Map));
    ChangeState<ProcedureLoadScene>();
}

void ProcedureARSceneLuncher::OnLeave(appfw::ProcedureOwner& owner, bool isShutdown) {
    // Running loads are cancelled before the unload, so that none of them brings an asset back
    // afterwards.
    ProjectAssetManager::CancleAllLoad();
    ProjectAssetManager::UnloadAll();
    if (auto* scene = arScene.get()) scene->OnBackButtonClick.RemoveListener(this, &ProcedureARSceneLuncher::BackToMapsList);
    arScene = nullptr;
    ProcedureBase::OnLeave(owner, isShutdown);
}

namespace {
// One type list serves both registration and names, so the two cannot drift apart. Both expansions
// run left to right, which gives the same order.
template <class... P> struct ProcedureList {
    static void Register(appfw::ProcedureComponent& component) { (component.AddProcedure<P>(), ...); }
    // Name() needs an object, so a temporary of each procedure is built: every type in the list
    // must be default-constructible, and its constructor runs here as well.
    static std::vector<std::string> Names() { return {P().Name()...}; }
};
using AppProcedures = ProcedureList<ProcedureStartLaunch, ProcedureLoadScene, ProcedureMainSceneLuncher,
                                    ProcedureMainSceneMenu, ProcedureMainSceneMaps, ProcedureARSceneLuncher>;
}  // namespace

// The entrance is set after registration, so the component already holds the type it is told to
// start with.
void RegisterProcedures(appfw::ProcedureComponent& component) {
    AppProcedures::Register(component);
    component.SetEntrance<ProcedureStartLaunch>();
}

const std::vector<std::string>& ProcedureNames() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> names = AppProcedures::Names();
    return names;
}

}  // namespace Halvane
