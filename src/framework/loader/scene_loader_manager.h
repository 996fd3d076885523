#pragma once
// Loads content scenes additively beside the start scene and unloads them again. Each name
// moves absent -> loading -> loaded -> unloading -> absent; a request from any other state
// is refused with a log line and changes nothing.
#include "framework/events/typed_events.h"
#include "framework/util/manager_behaviour.h"

#include <string>
#include <vector>

namespace KestFramework::Loader {

class SceneLoaderManager : public ManagerBehaviour {
public:
    Events::StringEvent OnLoadStart;
    Events::StringEvent OnLoadFinish;
    Events::StringEvent OnUnloadStart;
    Events::StringEvent OnUnloadFinish;
    // Once per frame while a load runs: scene name and progress (0 to 1).
    Events::MultiEvent<std::string, float> OnProgress;

    void LoadScene(const std::string& sceneName);
    void UnloadScene(const std::string& sceneName);
    bool IsSceneLoaded(const std::string& sceneName) const;
    bool IsSceneLoading(const std::string& sceneName) const;
    bool IsSceneLoadingOrUnloading(const std::string& sceneName) const;
    // In the order in which the loads completed.
    std::vector<std::string> GetLoadedSceneAssetNames() const { return loadedList; }

private:
    engine::Routine LoadRoutine(std::string sceneName);
    engine::Routine UnloadRoutine(std::string sceneName);

    std::vector<std::string> loadedList;
    std::vector<std::string> loadingList;
    std::vector<std::string> unloadingList;
};

}  // namespace KestFramework::Loader
