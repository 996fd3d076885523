#pragma once
// The application's procedures (phases) and the data they hand to each other:
// "NextScenePath" and "MainUIState" in the owner's data, "MapLabel" and "NrealMode" in the
// framework's named-data store.
#include "appfw/event.h"
#include "appfw/procedure.h"
#include "engine/object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Halvane {

class Utility {
public:
    class Scenes {
    public:
        static const std::string& MainScene() {
            static const std::string path = "Corvale/Scenes/MainMenu";
            return path;
        }
        static const std::string& ARScene() {
            static const std::string path = "Corvale/Scenes/ARScene";
            return path;
        }
    };
};

class ProcedureBase : public appfw::ProcedureBase {
public:
    appfw::ProcedureOwner* Owner = nullptr;

    void OnEnter(appfw::ProcedureOwner& owner) override { Owner = &owner; }
    void OnLeave(appfw::ProcedureOwner& owner, bool isShutdown) override { Owner = nullptr; }
    template <class T> void ChangeState() {
        if (Owner) Owner->ChangeState<T>();
    }
};

class ProcedureStartLaunch : public ProcedureBase {
public:
    ProcedureStartLaunch();
    std::string debugFilePath;

    void OnEnter(appfw::ProcedureOwner& owner) override;
    void OnLeave(appfw::ProcedureOwner& owner, bool isShutdown) override;

private:
    void OnDebugInfoLoadFinish(const appfw::GameEventArgs& e);
    void OnDebugInfoLoadFail(const appfw::GameEventArgs& e);
    void LoadMainScene();
};

class ProcedureLoadScene : public ProcedureBase {
public:
    void OnEnter(appfw::ProcedureOwner& owner) override;
    void OnLeave(appfw::ProcedureOwner& owner, bool isShutdown) override;

private:
    void OnLoadFinish(std::string sceneName);
};

class ProcedureMainSceneLuncher : public ProcedureBase {
public:
    enum class MainUIState : int32_t { Main = 0, Map = 1 };
    MainUIState state = MainUIState::Main;

    void OnEnter(appfw::ProcedureOwner& owner) override;
    void OnUpdate(appfw::ProcedureOwner& owner, float elapseSeconds, float realElapseSeconds) override;
};

class MainMenuScene;

class ProcedureMainSceneMenu : public ProcedureBase {
public:
    // The main scene may go before the procedure leaves (at shutdown): held weakly.
    engine::Ref<MainMenuScene> mainMenu;

    void OnEnter(appfw::ProcedureOwner& owner) override;
    void OnLeave(appfw::ProcedureOwner& owner, bool isShutdown) override;

    // The phone and glasses entry buttons.
    void OnEnter();
    void OnNrealEnter();

private:
    void ChangeToMaps();
};

class ProcedureMainSceneMaps : public ProcedureBase {
public:
    enum class MapsLoadStatus : int32_t { Non = 0, ContextNetwork = 1, Locating = 2, LoadConfig = 3, Finish = 4 };
    // The main scene may go before the procedure leaves (at shutdown): held weakly.
    engine::Ref<MainMenuScene> mainMenu;
    MapsLoadStatus mapStatus = MapsLoadStatus::Non;
    bool locationFinish = false;

    void OnEnter(appfw::ProcedureOwner& owner) override;
    void OnUpdate(appfw::ProcedureOwner& owner, float elapseSeconds, float realElapseSeconds) override;
    void OnLeave(appfw::ProcedureOwner& owner, bool isShutdown) override;

private:
    void RequestLocation();
    void OnMapSelect(std::string label);
};

// The AR scene's phase: its launcher comes with the AR scene; until the scene holds one,
// the phase logs that and waits.
class ARAnnotationSceneLauncher;

class ProcedureARSceneLuncher : public ProcedureBase {
public:
    // Held weakly: at shutdown the AR scene may go before the procedure leaves.
    engine::Ref<ARAnnotationSceneLauncher> arScene;

    void OnEnter(appfw::ProcedureOwner& owner) override;
    void OnLeave(appfw::ProcedureOwner& owner, bool isShutdown) override;
    void BackToMapsList();
};

// Registers the six procedures with `ProcedureStartLaunch` as the entrance.
void RegisterProcedures(appfw::ProcedureComponent& component);
// The names of the procedures RegisterProcedures adds, in that order.
const std::vector<std::string>& ProcedureNames();

}  // namespace Halvane
