#pragma once
// A queue of loaders that runs exactly one loader at a time, reports through callbacks on
// the main thread, and keeps the files that loaded (state Done) in a table keyed by the
// loader's path until they are unloaded.
//
// Frames: the queue routine runs in the engine's routine step. A loader is started (Load)
// in the step that takes it from the queue, and its update callbacks run in that step and
// in every later step while it reports Loading. When it has ended, its finish or fail
// callbacks run, its file is registered (after the callbacks), and the next loader starts
// in the same step. Items queued from inside a callback are served by the running routine.
// Loaders that end as they are started (a small cached file) are run within LoadAsset
// itself, with no routine; the routine starts at the first loader that has to wait, so
// what the callers see is the same, without a routine per cached file.
//
// Callbacks: every callback may be absent (skipped). An exception thrown by one is caught
// per call and written to the error log; the load and the queue go on. Nothing retries.
#include "framework/loader/loader.h"
#include "framework/util/manager_behaviour.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace KestFramework::Loader {

class LoaderManager : public ManagerBehaviour {
public:
    static constexpr std::string_view kFullName = "KestFramework.Loader.LoaderManager";

    using LoaderCallback = std::function<void(const std::shared_ptr<Loader>&)>;
    using FailCallback = std::function<void(const std::string&)>;

    // Queues `loader` (which must not have been started) and makes sure the queue runs; its
    // first step runs within this call (an idle queue starts `loader` here, and loaders
    // that end as they start end here too). `loadUpdate` is called once per
    // frame while the loader reports Loading; `loadFinish` once when it ends in any state
    // but Fail; `onFail` once with its Error() when it ends in Fail. Returns `loader`.
    std::shared_ptr<Loader> LoadAsset(std::shared_ptr<Loader> loader, LoaderCallback loadUpdate,
                                      LoaderCallback loadFinish, FailCallback onFail);

    // Stops the queue routine and disposes the current and every queued loader; the queue
    // is emptied and none of their callbacks is called. Safe from inside a callback.
    void CancleLoading();
    // Calls file->Unload() (an exception is logged) and removes the table entry under its
    // path. A null file is ignored.
    void UnloadAsset(const std::shared_ptr<IFile>& file);
    // Unload() on every registered file (exceptions logged), then empties the table.
    void UnloadAll();
    bool ContainsLoaded(const std::string& path) const;
    // Whether the queue is being served (within LoadAsset's first step, or by its routine).
    bool IsLoading() const;
    // The loader being run, or null.
    std::shared_ptr<Loader> CurrentLoader() const;

    // CancleLoading(), then UnloadAll().
    void OnDestroy() override;

    virtual std::string_view FullName() const { return kFullName; }

protected:
    // One queued request. The callbacks are multicast so that a later caller asking for the
    // same file can be attached to a queued or running item; they run in order of addition.
    struct LoaderItem {
        std::shared_ptr<Loader> loader;
        std::vector<LoaderCallback> loadUpdate;
        std::vector<LoaderCallback> loadComplete;
        std::vector<FailCallback> loadFail;
        // This item's count in queuedPaths_ (under the loader's path when it was queued)
        // while it waits in loadList; null once taken out. Map entries keep their address.
        std::pair<const std::string, std::size_t>* queuedEntry = nullptr;

        // Null callbacks are skipped.
        void AddUpdate(LoaderCallback callback);
        void AddComplete(LoaderCallback callback);
        void AddFail(FailCallback callback);
    };

    // Registered files (state Done), by the loader's path.
    std::unordered_map<std::string, std::shared_ptr<IFile>> assets;
    // Index 0 holds the most recently queued item; the next item to run is the last one.
    std::deque<std::shared_ptr<LoaderItem>> loadList;
    std::shared_ptr<LoaderItem> currentLoading;

    // The queued item loading `path` nearest the front of loadList (the latest queued), or
    // nullptr. Paths that are not queued are answered without walking the queue, so queuing
    // many files at once stays linear.
    LoaderItem* FindQueued(const std::string& path) const;

    // Calls `callback(args...)` when present; an exception is written to the error log.
    template <class F, class... A>
    static void SafeInvoke(const F& callback, A&&... args);

private:
    // Runs the queue's first step: `first` (an item not queued) if any, then the queued
    // items while each ends as it is started; the routine takes over at the first item
    // that has to wait.
    void RunQueue(std::shared_ptr<LoaderItem> first);
    // Serves the queue frame by frame, starting with `inFlight` (started already) if any.
    engine::Routine QueueRoutine(std::uint64_t generation, std::shared_ptr<LoaderItem> inFlight);
    // The steps of one item. Each returns false when a callback cancelled the queue.
    std::shared_ptr<LoaderItem> TakeNext();
    bool StartItem(LoaderItem& item, std::uint64_t generation);
    bool RunUpdates(LoaderItem& item, std::uint64_t generation);
    // The finish or fail callbacks, then the file's registration.
    bool EndItem(LoaderItem& item, std::uint64_t generation);
    void Register(const std::shared_ptr<Loader>& loader);

    void Unqueued(LoaderItem& item);

    std::shared_ptr<engine::Coroutine> queueRoutine;
    // How many items of loadList load each path (their paths as queued).
    std::unordered_map<std::string, std::size_t> queuedPaths_;
    // Bumped by CancleLoading: a routine that sees another value after a callback returns
    // has been cancelled from inside that callback and ends without touching the queue.
    std::uint64_t generation_ = 0;
    // RunQueue is serving items within LoadAsset.
    bool draining_ = false;
};

void LogCallbackException(std::exception_ptr error);

template <class F, class... A>
void LoaderManager::SafeInvoke(const F& callback, A&&... args) {
    if (!callback) return;
    try {
        callback(std::forward<A>(args)...);
    } catch (...) {
        LogCallbackException(std::current_exception());
    }
}

}  // namespace KestFramework::Loader
