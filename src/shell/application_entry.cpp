/*
 * Fills the application's static access points at start-up and answers questions about the
 * platform. OnStart installs the JSON helper, looks up the framework's components and then enters
 * the scene's managers in a table keyed by concrete type. The named getters read that table, so
 * they give null until it is filled. The handles are plain pointers that own nothing, and
 * ResetStatics empties them together with the table and the debug-mode record.
 */
#include "shell/application_entry.h"

#include "ar/xr_player_source_manager.h"
#include "config/app_config.h"
#include "config/net_json_helper.h"
#include "appfw/json_helper.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "framework/loader/assets_loader_manager.h"
#include "framework/loader/downloader_manager.h"
#include "framework/loader/scene_loader_manager.h"
#include "shell/loading_view.h"

namespace Halvane {

appfw::BaseComponent* ApplicationEntry::Base = nullptr;
appfw::ConfigComponent* ApplicationEntry::Config = nullptr;
appfw::DataNodeComponent* ApplicationEntry::DataNode = nullptr;
appfw::DataTableComponent* ApplicationEntry::DataTable = nullptr;
appfw::DebuggerComponent* ApplicationEntry::Debugger = nullptr;
appfw::DownloadComponent* ApplicationEntry::Download = nullptr;
appfw::EntityComponent* ApplicationEntry::Entity = nullptr;
appfw::EventComponent* ApplicationEntry::Event = nullptr;
appfw::FileSystemComponent* ApplicationEntry::FileSystem = nullptr;
appfw::FsmComponent* ApplicationEntry::Fsm = nullptr;
appfw::LocalizationComponent* ApplicationEntry::Localization = nullptr;
appfw::NetworkComponent* ApplicationEntry::Network = nullptr;
appfw::ObjectPoolComponent* ApplicationEntry::ObjectPool = nullptr;
appfw::ProcedureComponent* ApplicationEntry::Procedure = nullptr;
appfw::ResourceComponent* ApplicationEntry::Resource = nullptr;
appfw::SceneComponent* ApplicationEntry::Scene = nullptr;
appfw::SettingComponent* ApplicationEntry::Setting = nullptr;
appfw::SoundComponent* ApplicationEntry::Sound = nullptr;
appfw::UIComponent* ApplicationEntry::UI = nullptr;
appfw::WebRequestComponent* ApplicationEntry::WebRequest = nullptr;
// An empty record differs from one that is switched off, but IsDebugMode answers false for both.
std::optional<Halvane::DebugMode> ApplicationEntry::DebugMode;
LoadingView* ApplicationEntry::FullScreenLoadView = nullptr;

std::map<std::type_index, engine::Ref<KestFramework::ManagerBehaviour>>& ApplicationEntry::managers() {
    // Built on the first call, so the table is ready whichever source file's static initialisers
    // run first. Callers get a reference, so insertions and clear() act on this one map.
    static std::map<std::type_index, engine::Ref<KestFramework::ManagerBehaviour>> table;
    return table;
}

void ApplicationEntry::OnStart() {
    // The framework reads records (the debug-mode file first) with the configuration rules.
    appfw::Json::SetJsonHelper(&NetJsonHelper::Instance());
    InitBuiltinComponents();
    InitCustomComponents();
}

void ApplicationEntry::InitBuiltinComponents() {
    using appfw::Framework;
    // Each handle is looked up once and kept: a component that joins the framework later is not
    // noticed here. A new handle needs its definition above, a lookup here and a line in
    // ResetStatics.
    Base = Framework::GetComponent<appfw::BaseComponent>();
    Config = Framework::GetComponent<appfw::ConfigComponent>();
    DataNode = Framework::GetComponent<appfw::DataNodeComponent>();
    DataTable = Framework::GetComponent<appfw::DataTableComponent>();
    Debugger = Framework::GetComponent<appfw::DebuggerComponent>();
    Download = Framework::GetComponent<appfw::DownloadComponent>();
    Entity = Framework::GetComponent<appfw::EntityComponent>();
    Event = Framework::GetComponent<appfw::EventComponent>();
    FileSystem = Framework::GetComponent<appfw::FileSystemComponent>();
    Fsm = Framework::GetComponent<appfw::FsmComponent>();
    Localization = Framework::GetComponent<appfw::LocalizationComponent>();
    Network = Framework::GetComponent<appfw::NetworkComponent>();
    ObjectPool = Framework::GetComponent<appfw::ObjectPoolComponent>();
    Procedure = Framework::GetComponent<appfw::ProcedureComponent>();
    Resource = Framework::GetComponent<appfw::ResourceComponent>();
    Scene = Framework::GetComponent<appfw::SceneComponent>();
    Setting = Framework::GetComponent<appfw::SettingComponent>();
    Sound = Framework::GetComponent<appfw::SoundComponent>();
    UI = Framework::GetComponent<appfw::UIComponent>();
    WebRequest = Framework::GetComponent<appfw::WebRequestComponent>();
}

void ApplicationEntry::InitCustomComponents() {
    FullScreenLoadView = engine::FindObjectOfType<LoadingView>();
    for (KestFramework::ManagerBehaviour* m : engine::FindObjectsOfType<KestFramework::ManagerBehaviour>()) {
        // typeid is applied to the object, not the pointer, so it yields the concrete type; the
        // pointer's type would be the same for every manager and the second would already collide.
        // A LocationService is thus found by GetManager<LocationService>() but not by
        // GetManager<KestFramework::ManagerBehaviour>(). emplace leaves an existing entry as it
        // is.
        auto [it, inserted] = managers().emplace(std::type_index(typeid(*m)), m);
        if (!inserted) {
            // One manager per concrete type: the first one keeps the slot and the
            // registration stops here, as the start scene is malformed.
            engine::Log::Error(std::string("ApplicationEntry.InitCustomComponents error: a manager of this type is "
                                           "already registered: ") +
                               m->gameObject()->name());
            // Managers entered before the duplicate stay usable, while later ones are not looked
            // at. If the third of four repeats the first one's type, the table ends with the first
            // two, and a fourth of a new type has no entry.
            break;
        }
    }
}

KestFramework::Loader::SceneLoaderManager* ApplicationEntry::SceneLoader() {
    // The getters are defined here because typeid and dynamic_cast in GetManager need the complete
    // manager class, which the header only declares in advance.
    return GetManager<KestFramework::Loader::SceneLoaderManager>();
}
KestFramework::Loader::AssetsLoaderManager* ApplicationEntry::AssetLoader() {
    return GetManager<KestFramework::Loader::AssetsLoaderManager>();
}
::Halvane::AppConfig* ApplicationEntry::AppConfig() { return GetManager<::Halvane::AppConfig>(); }
::Halvane::XRPlayerSourceManager* ApplicationEntry::XRPlayerSource() {
    return GetManager<::Halvane::XRPlayerSourceManager>();
}

KestFramework::Loader::DownloaderManager* ApplicationEntry::Downloader() {
    return GetManager<KestFramework::Loader::DownloaderManager>();
}

bool ApplicationEntry::IsAndroid() { return engine::Application::platform() == engine::RuntimePlatform::Android; }
bool ApplicationEntry::IsIPhone() { return engine::Application::platform() == engine::RuntimePlatform::IPhonePlayer; }
bool ApplicationEntry::IsPhone() { return IsAndroid() || IsIPhone(); }
bool ApplicationEntry::IsPC() {
    // Only these three player platforms count as a PC; for a value that is neither one of them nor
    // a phone, IsPC and IsPhone are both false. IsEditor asks a separate flag, not this value.
    const auto p = engine::Application::platform();
    return p == engine::RuntimePlatform::LinuxPlayer || p == engine::RuntimePlatform::WindowsPlayer ||
           p == engine::RuntimePlatform::OSXPlayer;
}
bool ApplicationEntry::IsEditor() { return engine::Application::isEditor(); }
bool ApplicationEntry::IsDebugMode() { return DebugMode.has_value() && DebugMode->enable; }

// Destroys none of the components, as the pointers do not own them. The JSON helper stays
// installed; OnStart sets it again anyway.
void ApplicationEntry::ResetStatics() {
    Base = nullptr;
    Config = nullptr;
    DataNode = nullptr;
    DataTable = nullptr;
    Debugger = nullptr;
    Download = nullptr;
    Entity = nullptr;
    Event = nullptr;
    FileSystem = nullptr;
    Fsm = nullptr;
    Localization = nullptr;
    Network = nullptr;
    ObjectPool = nullptr;
    Procedure = nullptr;
    Resource = nullptr;
    Scene = nullptr;
    Setting = nullptr;
    Sound = nullptr;
    UI = nullptr;
    WebRequest = nullptr;
    DebugMode.reset();
    FullScreenLoadView = nullptr;
    // Needed before another start in the same process: keys left from the earlier run would make
    // InitCustomComponents treat the new scene's managers as duplicates and stop at the first one.
    managers().clear();
}

}  // namespace Halvane
