#pragma once
// Loaders: single-use objects that fetch one file. A loader is started once with Load(),
// polled by its manager once per frame (State, Progress, Error) and either left to end by
// itself or disposed (cancelled). All calls on the main thread.
#include "engine/event.h"
#include "engine/routine.h"
#include "framework/loader/file.h"
#include "framework/loader/loading_state.h"

#include <concepts>
#include <memory>
#include <string>
#include <string_view>

namespace KestFramework::Loader {

// An object a routine can wait on: `co_await ptr` (a shared_ptr to a WaitableObject)
// resumes the routine at a routine step at which KeepWaiting() is false. The awaiting
// routine keeps the object alive while it waits.
class WaitableObject {
public:
    virtual ~WaitableObject() = default;
    virtual bool KeepWaiting() const = 0;
};

template <class W>
    requires std::derived_from<W, WaitableObject>
engine::WaitWhile operator co_await(std::shared_ptr<W> waitable) {
    return engine::WaitWhile([w = std::move(waitable)] { return w && w->KeepWaiting(); });
}

class ILoader {
public:
    virtual ~ILoader() = default;
    virtual std::shared_ptr<IFile> File() const = 0;
    virtual std::string Path() const = 0;
    virtual LoadingState State() const = 0;
    virtual float Progress() const = 0;
    // "" while there is no error.
    virtual std::string Error() const = 0;
    // Starts loading. Returns the loader itself, which a routine can wait on.
    virtual std::shared_ptr<ILoader> Load() = 0;
};

class Loader : public WaitableObject, public ILoader, public std::enable_shared_from_this<Loader> {
public:
    static constexpr std::string_view kFullName = "KestFramework.Loader.Loader";

    // Raised with the file when the load's transfer has completed and its result is stored.
    engine::Event<std::shared_ptr<IFile>> LoadComplete;

    std::shared_ptr<IFile> File() const override { return file; }
    // The file's path; "" once the loader has forgotten its file (disposed).
    std::string Path() const override { return file ? file->Path() : std::string(); }

    float Progress() const override = 0;
    LoadingState State() const override = 0;
    std::string Error() const override = 0;
    std::shared_ptr<ILoader> Load() override = 0;
    // Stops the load and releases its transfer; after it State() is Non (or Fail for a
    // loader that failed before any transfer started). Safe in every state.
    virtual void Dispose() = 0;

    // The namespace-qualified class name log lines print.
    virtual std::string_view FullName() const { return kFullName; }

protected:
    explicit Loader(std::shared_ptr<IFile> file) : file(std::move(file)) {}
    // Raises LoadComplete with the file when it has at least one handler.
    void InvokeComplete();

    std::shared_ptr<IFile> file;
};

}  // namespace KestFramework::Loader
