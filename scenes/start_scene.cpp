/*
 * Describes the start scene in code and registers it along with the other two scenes. RegisterAll
 * gives the engine a builder function under the start scene's path, and that builder creates the
 * entry and launcher objects, then the framework, the managers, the configuration and the loading
 * view. Each group hangs its components on plain named objects, and Child places an object under
 * its parent. Creation order matters in two places: the entry object precedes everything else, and
 * the glasses source is complete before its manager is added.
 */
#include "scenes/scenes.h"

#include "appfw/components.h"
#include "appfw/event.h"
#include "appfw/procedure.h"
#include "appfw/web_request.h"
#include "config/app_config.h"
#include "ar/ar_scene_launcher.h"
#include "ar/nreal_player_source.h"
#include "ar/xr_player_source_manager.h"
#include "content/project_asset_manager.h"
#include "glasses/rig_template.h"
#include "location/location_service.h"
#include "engine/engine.h"
#include "engine/ui.h"
#include "engine/ui_canvas.h"
#include "framework/loader/assets_loader_manager.h"
#include "framework/loader/downloader_manager.h"
#include "framework/loader/scene_loader_manager.h"
#include "shell/application_entry.h"
#include "shell/loading_view.h"
#include "shell/procedures.h"

#include "scene_building.h"

namespace Halvane::Scenes {
namespace {

using engine::GameObject;

// Gives each framework component a child object of its own under one root, so that a component can
// be found or switched off by its object without touching its neighbours.
void BuildFramework() {
    auto* fw = GameObject::Create("Framework");
    Child(fw, "Base")->AddComponent<appfw::BaseComponent>();
    Child(fw, "Config")->AddComponent<appfw::ConfigComponent>();
    Child(fw, "DataNode")->AddComponent<appfw::DataNodeComponent>();
    Child(fw, "DataTable")->AddComponent<appfw::DataTableComponent>();
    Child(fw, "Debugger")->AddComponent<appfw::DebuggerComponent>();
    Child(fw, "Download")->AddComponent<appfw::DownloadComponent>();
    Child(fw, "Entity")->AddComponent<appfw::EntityComponent>();
    Child(fw, "Event")->AddComponent<appfw::EventComponent>();
    Child(fw, "FileSystem")->AddComponent<appfw::FileSystemComponent>();
    Child(fw, "Fsm")->AddComponent<appfw::FsmComponent>();
    Child(fw, "Localization")->AddComponent<appfw::LocalizationComponent>();
    Child(fw, "Network")->AddComponent<appfw::NetworkComponent>();
    Child(fw, "ObjectPool")->AddComponent<appfw::ObjectPoolComponent>();
    // The procedures are registered on the component as soon as it exists, because
    // RegisterProcedures works on the component itself and not on its object.
    RegisterProcedures(*Child(fw, "Procedure")->AddComponent<appfw::ProcedureComponent>());
    Child(fw, "Resource")->AddComponent<appfw::ResourceComponent>();
    Child(fw, "Scene")->AddComponent<appfw::SceneComponent>();
    Child(fw, "Setting")->AddComponent<appfw::SettingComponent>();
    Child(fw, "Sound")->AddComponent<appfw::SoundComponent>();
    Child(fw, "UI")->AddComponent<appfw::UIComponent>();
    Child(fw, "WebRequest")->AddComponent<appfw::WebRequestComponent>();
}

void BuildManagers() {
    auto* managers = GameObject::Create("Managers");
    Child(managers, "AssetsLoaderManager")->AddComponent<KestFramework::Loader::AssetsLoaderManager>();
    Child(managers, "DownloaderManager")->AddComponent<KestFramework::Loader::DownloaderManager>();
    Child(managers, "SceneLoaderManager")->AddComponent<KestFramework::Loader::SceneLoaderManager>();
    Child(managers, "ProjectAssetManager")->AddComponent<ProjectAssetManager>();
    Child(managers, "LocationService")->AddComponent<LocationService>();
    // The glasses source sits under its manager so that the manager finds it when created.
    auto* players = Child(managers, "XRPlayerSourceManager");
    auto* nreal = Child(players, "NrealPlayerSource")->AddComponent<NrealPlayerSource>();
    // Both rig templates are set before the manager component is added below, so a manager that
    // looks for its sources while being created meets one that is already filled in.
    nreal->playerSourceTemplate = glasses::SessionRigTemplate();
    nreal->nrealInputTemplate = glasses::InputRigTemplate();
    players->AddComponent<XRPlayerSourceManager>();
}

void BuildConfig() {
    // The configuration components share this one object, unlike the managers, which get a child
    // object each.
    auto* config = GameObject::Create("AppConfig");
    config->AddComponent<AppConfig>();
    config->AddComponent<RegionConfig>();
    config->AddComponent<MapInfoConfig>();
    config->AddComponent<ContentsConfig>();
    config->AddComponent<DevicesConfig>();
    config->AddComponent<AssetPathNoteConfig>();
}

void BuildLoadingView() {
    auto* canvas = GameObject::Create("FullScreenCanvas");
    // Over every other interface while the app loads.
    canvas->AddComponent<engine::ui::Canvas>()->sortingOrder = 100;
    // The view sits on the canvas object while the picture and the text sit under a separate root,
    // so hiding that root leaves the view itself active. Its fields are filled in after
    // AddComponent returns and are still null during whatever runs inside that call.
    auto* view = canvas->AddComponent<LoadingView>();
    auto* root = Child(canvas, "LoadingViewRoot");
    view->LoadingViewRoot = root;
    view->backGround = Child(root, "BackGround")->AddComponent<engine::ui::Image>();
    view->Text = Child(root, "Text")->AddComponent<engine::ui::Text>();
}

void BuildStartScene(engine::Scene&) {
    // The entry comes first so that its start runs before every other start of the scene.
    GameObject::Create("ApplicationEntry")->AddComponent<ApplicationEntry>();
    GameObject::Create("StartSceneLauncher")->AddComponent<StartSceneLauncher>();
    BuildFramework();
    BuildManagers();
    BuildConfig();
    BuildLoadingView();
}

}  // namespace

void RegisterAll() {
    // The builder is passed as a function, so the scene can be built from its path whenever the
    // manager needs it.
    engine::SceneManager::Register(kStartScenePath, BuildStartScene);
    RegisterMainMenu();
    RegisterARScene();
}

}  // namespace Halvane::Scenes
