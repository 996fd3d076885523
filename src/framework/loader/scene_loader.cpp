/*
 * Runs one single-mode scene load behind the loader interface. Load() fills either operation or
 * error, and State() is worked out from these two on each call, so no separate state has to be
 * kept in step.
 */
#include "framework/loader/scene_loader.h"

#include "engine/log.h"

namespace KestFramework::Loader {

void SceneFile::Unload() { engine::SceneManager::UnloadSceneAsync(path); }

SceneLoader::SceneLoader(std::string path, std::string name)
    : Loader(std::make_shared<SceneFile>(std::move(name), std::move(path))) {}

std::shared_ptr<ILoader> SceneLoader::Load() {
    // A disposed loader has no file any more, so it cannot be started again.
    if (operation || !error.empty() || !file) return shared_from_this();
    const std::string path = file->Path();
    try {
        operation = engine::SceneManager::LoadSceneAsync(path, engine::LoadSceneMode::Single);
        if (!operation)
            error = "SceneLoader.Load error: the scene " + path + " can not be loaded, it is not registered";
    } catch (const std::exception& e) {
        error = e.what();
    }
    return shared_from_this();
}

LoadingState SceneLoader::State() const {
    // Tested first: a refused start leaves operation null and would otherwise read as Non.
    if (!error.empty()) return LoadingState::Fail;
    if (!operation) return LoadingState::Non;
    return operation->isDone() ? LoadingState::Done : LoadingState::Loading;
}

float SceneLoader::Progress() const { return operation ? operation->progress() : 1.0f; }

void SceneLoader::Dispose() {
    if (State() == LoadingState::Loading) {
        engine::Log::Warning("SceneLoader.Dispose " + (file ? file->Path() : std::string()) +
                             " is still loading; nothing is released");
        return;
    }
    file.reset();
    error.clear();
    operation.reset();
}

}  // namespace KestFramework::Loader
