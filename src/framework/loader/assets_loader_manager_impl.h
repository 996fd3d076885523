#pragma once
// The shared steps of AssetsLoaderManager's operations, instantiated where the file types
// are complete. Internal to the loader library.
#include "engine/log.h"
#include "engine/web/web_request.h"
#include "framework/loader/assets_loader_manager.h"

#include <memory>
#include <utility>

namespace KestFramework::Loader {

namespace detail {
// One caller's progress: the loader's progress at every per-frame update, and 1 when the
// load ends well, before the caller's finish callback, unless the last update said 1
// already. A load that ends in the frame it starts in (a small local file) sees no update
// after its start, and its caller would never see its progress complete.
class CallerProgress {
public:
    explicit CallerProgress(AssetsLoaderManager::ProgressCallback callback) : callback_(std::move(callback)) {}
    void Update(float progress) {
        last_ = progress;
        callback_(progress);
    }
    void Finished() {
        if (last_ < 1) Update(1);
    }

private:
    AssetsLoaderManager::ProgressCallback callback_;
    float last_ = -1;
};

// The update and completion callbacks of one caller (either may be absent).
template <class FileT>
std::pair<LoaderManager::LoaderCallback, LoaderManager::LoaderCallback> CallerCallbacks(
    AssetsLoaderManager::ProgressCallback onProgress, AssetsLoaderManager::FinishCallback<FileT> loadFinish) {
    std::shared_ptr<CallerProgress> progress;
    LoaderManager::LoaderCallback update;
    if (onProgress) {
        progress = std::make_shared<CallerProgress>(std::move(onProgress));
        update = [progress](const std::shared_ptr<Loader>& loader) { progress->Update(loader->Progress()); };
    }
    LoaderManager::LoaderCallback complete;
    if (progress || loadFinish)
        complete = [progress, loadFinish = std::move(loadFinish)](const std::shared_ptr<Loader>& loader) {
            if (progress) progress->Finished();
            if (loadFinish) loadFinish(std::dynamic_pointer_cast<FileT>(loader->File()));
        };
    return {std::move(update), std::move(complete)};
}
}  // namespace detail

template <class FileT>
void AssetsLoaderManager::Join(LoaderItem& item, ProgressCallback onProgress, FinishCallback<FileT> loadFinish,
                               FailCallback onFail) {
    auto [update, complete] = detail::CallerCallbacks<FileT>(std::move(onProgress), std::move(loadFinish));
    item.AddUpdate(std::move(update));
    item.AddComplete(std::move(complete));
    item.AddFail(std::move(onFail));
}

template <class FileT, class LoaderT>
std::shared_ptr<Loader> AssetsLoaderManager::Request(const std::string& filePath, ProgressCallback onProgress,
                                                     FinishCallback<FileT> loadFinish, FailCallback onFail,
                                                     std::string_view operation) {
    const bool logs = !operation.empty();
    const std::string name = logs ? "AssetsLoaderManager." + std::string(operation) : std::string();

    if (const auto it = assets.find(filePath); it != assets.end()) {
        if (logs) engine::Log::Info("=====" + name + " filepath is in assets data " + engine::UrlForLog(filePath));
        SafeInvoke(loadFinish, std::dynamic_pointer_cast<FileT>(it->second));
        return nullptr;
    }
    if (currentLoading && currentLoading->loader && currentLoading->loader->Path() == filePath) {
        Join<FileT>(*currentLoading, std::move(onProgress), std::move(loadFinish), std::move(onFail));
        return currentLoading->loader;
    }
    if (LoaderItem* item = FindQueued(filePath)) {
        if (logs) engine::Log::Info("=====" + name + " loader exist " + engine::UrlForLog(filePath));
        Join<FileT>(*item, std::move(onProgress), std::move(loadFinish), std::move(onFail));
        return item->loader;
    }

    auto loader = std::make_shared<LoaderT>(filePath);
    auto [update, complete] = detail::CallerCallbacks<FileT>(std::move(onProgress), std::move(loadFinish));
    LoaderCallback finish = std::move(complete);
    if (logs)
        finish = [name, filePath, caller = std::move(finish)](const std::shared_ptr<Loader>& l) {
            engine::Log::Info("===== " + name + "-> LoadAsset load finish " + engine::UrlForLog(filePath));
            if (caller) caller(l);
        };
    FailCallback fail = std::move(onFail);
    if (logs)
        fail = [name, filePath, onFail = std::move(fail)](const std::string& error) {
            engine::Log::Error("===== " + name + "-> LoadAsset load fail " + engine::UrlForLog(filePath));
            if (onFail) onFail(error);
        };
    LoadAsset(loader, std::move(update), std::move(finish), std::move(fail));
    return loader;
}

}  // namespace KestFramework::Loader
