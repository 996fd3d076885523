/*
 * Serves a queue of loaders one at a time. LoadAsset runs an item at once when the queue is idle
 * and empty; otherwise the item goes in at the front of loadList, and TakeNext takes from the
 * back, so requests run in order. RunQueue serves items synchronously until one reports Loading,
 * then hands that item to QueueRoutine, which polls it each frame. Both share StartItem and
 * EndItem, which compare the caller's generation with generation_ after foreign code has run, so
 * CancleLoading can end either from inside a callback.
 */
#include "framework/loader/loader_manager.h"

#include "engine/log.h"
#include "engine/web/web_request.h"

#include <exception>
#include <utility>

namespace KestFramework::Loader {

std::string_view LoadingStateName(LoadingState state) {
    switch (state) {
        case LoadingState::Non: return "Non";
        case LoadingState::Loading: return "Loading";
        case LoadingState::Done: return "Done";
        case LoadingState::Fail: return "Fail";
    }
    return "Non";
}

std::string FileNameWithoutExtension(std::string_view path) {
    // The directory is cut off before the dot is searched, so a dot in a folder name does no harm:
    // "dir.v1/readme" gives "readme". Only the last extension goes: "a/b.tar.gz" gives "b.tar",
    // and ".cfg" gives an empty string.
    const size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

void Loader::InvokeComplete() {
    if (LoadComplete.ListenerCount() > 0) LoadComplete.Invoke(file);
}

void LogCallbackException(std::exception_ptr error) {
    try {
        // An exception_ptr cannot be inspected directly; rethrowing it lets the handlers below
        // pick the text by type.
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        engine::Log::Error(e.what());
    } catch (...) {
        engine::Log::Error("unknown exception");
    }
}

void LoaderManager::LoaderItem::AddUpdate(LoaderCallback callback) {
    if (callback) loadUpdate.push_back(std::move(callback));
}
void LoaderManager::LoaderItem::AddComplete(LoaderCallback callback) {
    if (callback) loadComplete.push_back(std::move(callback));
}
void LoaderManager::LoaderItem::AddFail(FailCallback callback) {
    if (callback) loadFail.push_back(std::move(callback));
}

std::shared_ptr<Loader> LoaderManager::LoadAsset(std::shared_ptr<Loader> loader, LoaderCallback loadUpdate,
                                                 LoaderCallback loadFinish, FailCallback onFail) {
    if (!loader) return loader;
    // A cached load is a few microseconds: a line nobody hears is not built.
    if (engine::Log::Enabled(engine::LogLevel::Info))
        engine::Log::Info("===== LoaderManager.LoadAsset " + std::string(loader->FullName()) +
                          " , path:" + engine::UrlForLog(loader->Path()));
    auto item = std::make_shared<LoaderItem>();
    item->loader = loader;
    item->AddUpdate(std::move(loadUpdate));
    item->AddComplete(std::move(loadFinish));
    item->AddFail(std::move(onFail));
    // Read before anything is queued. A call made from inside a callback finds the queue busy here
    // and only adds its item.
    const bool idle = !IsLoading();
    // Where no routine may start (an inactive object), nothing runs, as with the routine.
    const bool canRun = isActiveAndEnabled() || (gameObject() && gameObject()->activeInHierarchy());
    // An idle queue can still hold items, queued while no routine could start. Those are older, so
    // the new item must then line up behind them.
    if (idle && canRun && loadList.empty()) {
        // It would be taken from the queue at once: it is run without passing through it.
        RunQueue(std::move(item));
        return loader;
    }
    // try_emplace leaves an existing count alone, so two waiting items with the same path share
    // one entry with count 2.
    auto& entry = *queuedPaths_.try_emplace(loader->Path(), 0).first;
    ++entry.second;
    item->queuedEntry = &entry;
    loadList.push_front(std::move(item));
    if (!idle) return loader;
    if (canRun) RunQueue(nullptr);
    else queueRoutine = StartCoroutine(QueueRoutine(generation_, nullptr));  // it says why it cannot
    return loader;
}

void LoaderManager::RunQueue(std::shared_ptr<LoaderItem> item) {
    const std::uint64_t generation = generation_;
    draining_ = true;
    // Only the first round can use the item passed in; the reset makes every later round take from
    // loadList.
    for (;; item.reset()) {
        if (item) {
            currentLoading = item;
        } else {
            if (loadList.empty()) break;
            item = TakeNext();
        }
        if (!StartItem(*item, generation)) break;
        if (item->loader->State() == LoadingState::Loading) {
            // Still serving until the routine's handle is stored: a caller queuing from
            // inside its first step joins this queue instead of starting a second one.
            queueRoutine = StartCoroutine(QueueRoutine(generation, std::move(item)));
            break;
        }
        if (!EndItem(*item, generation)) break;
    }
    // A cancelled queue is no longer this call's: a callback may have started another.
    if (generation == generation_) draining_ = false;
}

// The item is held by value, so the coroutine frame keeps it alive across frames.
engine::Routine LoaderManager::QueueRoutine(std::uint64_t generation, std::shared_ptr<LoaderItem> item) {
    for (;;) {
        if (!item) {
            if (loadList.empty()) break;
            item = TakeNext();
            // On a cancel the routine leaves queueRoutine alone: CancleLoading has reset it, and
            // it may already belong to a newer queue.
            if (!StartItem(*item, generation)) co_return;
        }
        // The state is read again after each wait, so a loader that ended in between gets no
        // further update call.
        while (item->loader->State() == LoadingState::Loading) {
            if (!RunUpdates(*item, generation)) co_return;
            co_await engine::NextFrame{};
        }
        if (!EndItem(*item, generation)) co_return;
        item.reset();
    }
    queueRoutine.reset();
}

std::shared_ptr<LoaderManager::LoaderItem> LoaderManager::TakeNext() {
    // The callers make sure that loadList is not empty. After requests A, B, C it holds C, B, A,
    // and back() is A.
    auto item = loadList.back();
    loadList.pop_back();
    Unqueued(*item);
    // Set before Load() is called, so a cancel from one of the loader's own listeners finds this
    // item and disposes it.
    currentLoading = item;
    return item;
}

bool LoaderManager::StartItem(LoaderItem& item, std::uint64_t generation) {
    try {
        item.loader->Load();
    } catch (...) {
        // A throw from Load() does not end the item by itself; the loader's state decides. If it
        // is still Non, EndItem runs the finish callbacks but registers nothing.
        LogCallbackException(std::current_exception());
    }
    // A listener of the loader's own completion may have cancelled the queue.
    return generation == generation_;
}

bool LoaderManager::RunUpdates(LoaderItem& item, std::uint64_t generation) {
    // By index: a caller joining from inside a callback appends to this list.
    for (size_t i = 0; i < item.loadUpdate.size(); ++i) {
        SafeInvoke(item.loadUpdate[i], item.loader);
        if (generation != generation_) return false;
    }
    return true;
}

bool LoaderManager::EndItem(LoaderItem& item, std::uint64_t generation) {
    const std::shared_ptr<Loader> loader = item.loader;
    // Read once, so one item gets either its fail or its finish callbacks, even if a callback
    // changes the loader's state.
    const LoadingState state = loader->State();
    if (engine::Log::Enabled(engine::LogLevel::Info))
        engine::Log::Info("=====" + std::string(FullName()) + " LoaderManager.Load end state = " +
                          std::string(LoadingStateName(state)));
    if (state == LoadingState::Fail) {
        const std::string error = loader->Error();
        for (size_t i = 0; i < item.loadFail.size(); ++i) {
            SafeInvoke(item.loadFail[i], error);
            if (generation != generation_) return false;
        }
    } else {
        for (size_t i = 0; i < item.loadComplete.size(); ++i) {
            SafeInvoke(item.loadComplete[i], loader);
            if (generation != generation_) return false;
        }
    }
    // The state is asked again because a finish callback may have disposed the loader, which then
    // no longer reports Done and must not enter the table.
    if (loader->State() == LoadingState::Done) Register(loader);
    // Cleared last, so CurrentLoader() still answers with this loader inside its callbacks.
    currentLoading.reset();
    return true;
}

LoaderManager::LoaderItem* LoaderManager::FindQueued(const std::string& path) const {
    if (!queuedPaths_.contains(path)) return nullptr;
    for (const auto& item : loadList)
        if (item->loader && item->loader->Path() == path) return item.get();
    return nullptr;
}

void LoaderManager::Unqueued(LoaderItem& item) {
    // The exchange makes this a no-op for an item without an entry. With two items on one path the
    // count goes from 2 to 1 and the entry stays; the second call brings it to 0 and erases it.
    auto* entry = std::exchange(item.queuedEntry, nullptr);
    if (entry && --entry->second == 0) queuedPaths_.erase(queuedPaths_.find(entry->first));
}

void LoaderManager::Register(const std::shared_ptr<Loader>& loader) {
    std::string path = loader->Path();
    // The key is moved in only when it is inserted, so the text stays for the error.
    auto [it, inserted] = assets.try_emplace(std::move(path), loader->File());
    // The file registered first stays in the table. The later one is only reported, after its
    // callbacks have already run.
    if (!inserted) {
        engine::Log::Error("LoaderManager.LoadAsset error: An item with the same key has already been added. Key: " +
                           engine::UrlForLog(path));
    }
}

void LoaderManager::CancleLoading() {
    // Changed before any Dispose runs, so a RunQueue or QueueRoutine further up the call stack
    // stops at its next comparison.
    ++generation_;
    draining_ = false;
    if (queueRoutine) StopCoroutine(queueRoutine);
    queueRoutine.reset();
    // Taken out first: a loader's Dispose must not see a half-emptied queue.
    auto queued = std::move(loadList);
    // A moved-from container has no guaranteed content, so it is cleared explicitly.
    loadList.clear();
    queuedPaths_.clear();
    auto current = std::move(currentLoading);
    currentLoading.reset();
    // Each item has its own try block, so one throwing Dispose does not keep the others from being
    // disposed.
    auto dispose = [](const std::shared_ptr<LoaderItem>& item) {
        if (!item || !item->loader) return;
        try {
            item->loader->Dispose();
        } catch (...) {
            LogCallbackException(std::current_exception());
        }
    };
    for (const auto& item : queued) dispose(item);
    dispose(current);
}

void LoaderManager::UnloadAsset(const std::shared_ptr<IFile>& file) {
    if (!file) return;
    // Copied first, because the erase below may release the file that owns the text.
    const std::string path = file->Path();
    try {
        file->Unload();
    } catch (...) {
        LogCallbackException(std::current_exception());
    }
    // The entry is removed even when Unload() threw.
    assets.erase(path);
}

void LoaderManager::UnloadAll() {
    // The table is emptied before the first Unload(), so an Unload() that calls back into this
    // manager cannot change the map being walked.
    auto files = std::move(assets);
    assets.clear();
    for (auto& [path, file] : files) {
        if (!file) continue;
        try {
            file->Unload();
        } catch (...) {
            LogCallbackException(std::current_exception());
        }
    }
}

bool LoaderManager::ContainsLoaded(const std::string& path) const { return assets.contains(path); }

// draining_ covers the time in which RunQueue serves items and no routine handle is stored yet.
bool LoaderManager::IsLoading() const { return draining_ || (queueRoutine && !queueRoutine->IsDone()); }

std::shared_ptr<Loader> LoaderManager::CurrentLoader() const {
    return currentLoading ? currentLoading->loader : nullptr;
}

void LoaderManager::OnDestroy() {
    // Cancelling comes first, so no running load can register a file after the table has been
    // emptied.
    CancleLoading();
    UnloadAll();
}

}  // namespace KestFramework::Loader
