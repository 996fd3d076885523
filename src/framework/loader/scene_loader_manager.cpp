/*
 * Loads and unloads scenes additively by name, each request in its own coroutine. LoadScene and
 * UnloadScene check the name against the three lists and refuse it in the wrong state; the
 * routines then move it from list to list around the engine's operation. A list is changed before
 * the matching start or finish event is raised, so a listener that asks about the scene sees the
 * new state.
 */
#include "framework/loader/scene_loader_manager.h"

#include "engine/engine.h"
#include "engine/log.h"

#include <algorithm>

namespace KestFramework::Loader {
namespace {
bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}
void Remove(std::vector<std::string>& list, const std::string& name) {
    auto it = std::find(list.begin(), list.end(), name);
    // A name that is not in the list is ignored.
    if (it != list.end()) list.erase(it);
}
}  // namespace

bool SceneLoaderManager::IsSceneLoaded(const std::string& n) const { return Contains(loadedList, n); }
bool SceneLoaderManager::IsSceneLoading(const std::string& n) const { return Contains(loadingList, n); }
bool SceneLoaderManager::IsSceneLoadingOrUnloading(const std::string& n) const {
    return Contains(loadingList, n) || Contains(unloadingList, n);
}

void SceneLoaderManager::LoadScene(const std::string& sceneName) {
    if (IsSceneLoaded(sceneName) || IsSceneLoadingOrUnloading(sceneName)) {
        engine::Log::Error("LoadScene error: Scene can not load, is Loading|Unloading|Loaded name: " + sceneName);
        return;
    }
    StartCoroutine(LoadRoutine(sceneName));
}

// The name is taken by value, since the routine outlives the call and the caller's string.
engine::Routine SceneLoaderManager::LoadRoutine(std::string sceneName) {
    loadingList.push_back(sceneName);
    auto op = engine::SceneManager::LoadSceneAsync(sceneName, engine::LoadSceneMode::Additive);
    if (!op) {
        // The engine refused the path (it is not a registered scene): waiting would never end.
        Remove(loadingList, sceneName);
        engine::Log::Error("LoadScene error: Scene is not registered name: " + sceneName);
        co_return;
    }
    OnLoadStart.Invoke(sceneName);
    while (true) {
        // Reported before the isDone test, so a load that is done at once still gives one progress
        // event, and a longer one reports its final progress.
        OnProgress.Invoke(sceneName, op->progress());
        if (op->isDone()) break;
        co_await engine::NextFrame{};
    }
    Remove(loadingList, sceneName);
    loadedList.push_back(sceneName);
    OnLoadFinish.Invoke(sceneName);
}

void SceneLoaderManager::UnloadScene(const std::string& sceneName) {
    if (IsSceneLoadingOrUnloading(sceneName)) {
        engine::Log::Error("UnloadScene error: Scene is Loading|Unloading name: " + sceneName);
        return;
    }
    if (!IsSceneLoaded(sceneName)) {
        engine::Log::Warning("UnloadScene worning: Scene not load : " + sceneName);
        return;
    }
    StartCoroutine(UnloadRoutine(sceneName));
}

engine::Routine SceneLoaderManager::UnloadRoutine(std::string sceneName) {
    // From here on IsSceneLoaded is false, although the engine has not removed the scene yet.
    Remove(loadedList, sceneName);
    unloadingList.push_back(sceneName);
    OnUnloadStart.Invoke(sceneName);
    // Without an operation there is nothing to wait for; the name is still cleared and the finish
    // event still raised.
    if (auto op = engine::SceneManager::UnloadSceneAsync(sceneName)) co_await op;
    Remove(unloadingList, sceneName);
    OnUnloadFinish.Invoke(sceneName);
}

}  // namespace KestFramework::Loader
