#pragma once
// A scene load in the loader family: Load() replaces every open scene by the scene at the
// file's path (single mode). Not used with a loader manager by the application.
#include "engine/scene.h"
#include "framework/loader/loader.h"

#include <memory>
#include <string>
#include <string_view>

namespace KestFramework::Loader {

// A scene as a file record; Unload() starts an asynchronous unload of the scene at its path
// (an error log, and nothing else, when no loaded scene has that path).
class SceneFile : public IFile {
public:
    SceneFile(std::string name, std::string path) : name(std::move(name)), path(std::move(path)) {}
    const std::string& Name() const override { return name; }
    const std::string& Path() const override { return path; }
    void Unload() override;

private:
    std::string name;
    std::string path;
};

class SceneLoader : public Loader {
public:
    static constexpr std::string_view kFullName = "KestFramework.Loader.SceneLoader";

    SceneLoader(std::string path, std::string name);

    // Starts the single-mode load. When the engine refuses to start it (the path is not a
    // registered scene), the reason becomes Error() and the state is Fail. A second call is
    // a no-op.
    std::shared_ptr<ILoader> Load() override;
    // Fail once Error() is not empty; Non while there is no operation; Done once the
    // operation is done; Loading otherwise.
    LoadingState State() const override;
    // The operation's progress, or 1 when there is none.
    float Progress() const override;
    std::string Error() const override { return error; }
    bool KeepWaiting() const override { return State() == LoadingState::Loading; }
    // While Loading: a warning, and everything is kept (a scene load cannot be stopped).
    // Otherwise the file, the error and the operation are forgotten.
    void Dispose() override;

    std::string_view FullName() const override { return kFullName; }

    const std::shared_ptr<engine::SceneOperation>& Operation() const { return operation; }

private:
    std::string error;
    std::shared_ptr<engine::SceneOperation> operation;
};

}  // namespace KestFramework::Loader
