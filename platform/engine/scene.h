#pragma once
// Scenes: registered by path with a builder; loaded additively (or in single mode) and
// unloaded over frames. Load: the operation's progress rises over `loadFrames` frames in
// the poll step; in the last of them the builder runs, the new objects are activated
// (OnCreate/OnEnable at once, OnStart in that frame's start step) and the operation is done.
// Unload: in the next poll step every object of the scene is destroyed and the operation
// is done. The start scene is built at launch and never unloaded; the persistent scene
// holds objects moved there with DontDestroyOnLoad.
#include "engine/async_operation.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class GameObject;

class Scene {
public:
    const std::string& path() const { return path_; }
    // The last path segment ("Corvale/Scenes/MainMenu" -> "MainMenu").
    std::string name() const;
    bool isLoaded() const { return loaded_; }
    bool isStartScene() const { return start_; }
    bool isPersistent() const { return persistent_; }
    const std::vector<GameObject*>& rootObjects() const { return roots_; }

private:
    friend class GameObject;
    friend class SceneManager;
    friend class Engine;
    friend class Transform;
    void AddRoot(GameObject* go);
    void RemoveRoot(GameObject* go);

    std::string path_;
    bool loaded_ = false;
    bool start_ = false;
    bool persistent_ = false;
    bool building_ = false;  // objects stay inactive until the builder has set their fields
    std::vector<GameObject*> roots_;
};

enum class LoadSceneMode { Single, Additive };

class SceneOperation : public AsyncOperation {
public:
    const std::string& path() const { return path_; }

private:
    friend class SceneManager;
    friend class Engine;
    std::string path_;
    bool unload_ = false;
    LoadSceneMode mode_ = LoadSceneMode::Additive;
    int framesLeft_ = 0;
    int framesTotal_ = 1;
    Scene* scene_ = nullptr;
};

class SceneManager {
public:
    using Builder = std::function<void(Scene&)>;

    // Registering a path again replaces its builder.
    static void Register(const std::string& path, Builder builder);
    static bool IsRegistered(const std::string& path);
    static void ClearRegistry();

    // Builds the start scene now (launch). Logs an error and returns null if not registered.
    static Scene* LoadStartScene(const std::string& path);
    // Returns null, with an error log, when the path is not registered.
    static std::shared_ptr<SceneOperation> LoadSceneAsync(const std::string& path,
                                                          LoadSceneMode mode = LoadSceneMode::Additive);
    // Returns null, with an error log, when no loaded scene has that path (or it is the start
    // or persistent scene).
    static std::shared_ptr<SceneOperation> UnloadSceneAsync(const std::string& path);

    // Loaded scenes in load order (the start scene first); the persistent scene is not listed.
    static std::vector<Scene*> LoadedScenes();
    // The same into `out` (cleared first): no allocation once `out` has the room (a renderer
    // walks the scenes every frame).
    static void LoadedScenes(std::vector<Scene*>& out);
    static Scene* GetSceneByPath(const std::string& path);
    // The scene new objects go to: the most recently loaded scene.
    static Scene* activeScene();
    static Scene* persistentScene();

    // Frames a load takes (at least 1). Tests use it to see progress; default 3.
    static void SetLoadFrames(int frames);

private:
    friend class Engine;
    static Scene* BuildScene(const std::string& path);
};

}  // namespace engine
