#pragma once
// The spine of the application: static access to the framework's components, the manager
// registry (by exact concrete type), the full-screen loading view, the debug-mode record
// and the platform predicates. All state is static; the component only fills it when it
// starts, which must be before any other start-time code of the start scene (the start
// scene adds this component first).
#include "appfw/components.h"
#include "appfw/event.h"
#include "appfw/procedure.h"
#include "appfw/web_request.h"
#include "config/debug_mode_records.h"
#include "framework/util/manager_behaviour.h"

#include <map>
#include <optional>
#include <typeindex>

namespace KestFramework::Loader {
class AssetsLoaderManager;
class DownloaderManager;
class SceneLoaderManager;
}

namespace Halvane {

class LoadingView;
class AppConfig;
class XRPlayerSourceManager;

class ApplicationEntry : public engine::Component {
public:
    void OnStart() override;

    // Framework component handles (null when the scene holds no such component).
    static appfw::BaseComponent* Base;
    static appfw::ConfigComponent* Config;
    static appfw::DataNodeComponent* DataNode;
    static appfw::DataTableComponent* DataTable;
    static appfw::DebuggerComponent* Debugger;
    static appfw::DownloadComponent* Download;
    static appfw::EntityComponent* Entity;
    static appfw::EventComponent* Event;
    static appfw::FileSystemComponent* FileSystem;
    static appfw::FsmComponent* Fsm;
    static appfw::LocalizationComponent* Localization;
    static appfw::NetworkComponent* Network;
    static appfw::ObjectPoolComponent* ObjectPool;
    static appfw::ProcedureComponent* Procedure;
    static appfw::ResourceComponent* Resource;
    static appfw::SceneComponent* Scene;
    static appfw::SettingComponent* Setting;
    static appfw::SoundComponent* Sound;
    static appfw::UIComponent* UI;
    static appfw::WebRequestComponent* WebRequest;

    // Null until the start procedure has read the debug-mode file.
    static std::optional<Halvane::DebugMode> DebugMode;
    static LoadingView* FullScreenLoadView;

    // The manager registered under exactly T, or null (a subclass is not found through
    // its base).
    template <class T> static T* GetManager() {
        auto it = managers().find(typeid(T));
        return it == managers().end() ? nullptr : dynamic_cast<T*>(it->second.get());
    }
    template <class T> static bool TryGetManager(T*& manager) {
        auto it = managers().find(typeid(T));
        manager = it == managers().end() ? nullptr : dynamic_cast<T*>(it->second.get());
        return it != managers().end();
    }
    static KestFramework::Loader::SceneLoaderManager* SceneLoader();
    static KestFramework::Loader::AssetsLoaderManager* AssetLoader();
    static KestFramework::Loader::DownloaderManager* Downloader();
    static ::Halvane::AppConfig* AppConfig();
    static ::Halvane::XRPlayerSourceManager* XRPlayerSource();

    static bool IsAndroid();
    static bool IsIPhone();
    static bool IsPhone();
    static bool IsPC();
    static bool IsEditor();
    static bool IsDebugMode();

    // Forgets every handle, manager and record (a new run in the same process: tests).
    static void ResetStatics();

private:
    // Held weakly: at shutdown the start scene's managers may go before a scene whose
    // components still reach for them in their destroyed hooks.
    static std::map<std::type_index, engine::Ref<KestFramework::ManagerBehaviour>>& managers();
    static void InitBuiltinComponents();
    static void InitCustomComponents();
};

}  // namespace Halvane
