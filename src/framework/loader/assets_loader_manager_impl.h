#pragma once
// The shared steps of AssetsLoaderManager's operations, instantiated where the file types
// are complete. Internal to the loader library.
#include "engine/log.h"
#include "engine/web/web_request.h"
#include "framework/loader/assets_loader_manager.h"

namespace KestFramework::Loader {

template <class FileT>
void AssetsLoaderManager::Join(LoaderItem& item, ProgressCallback onProgress, FinishCallback<FileT> loadFinish,
                               FailCallback onFail) {
    if (onProgress)
        item.AddUpdate([onProgress = std::move(onProgress)](const std::shared_ptr<Loader>& loader) {
            onProgress(loader->Progress());
        });
    if (loadFinish)
        item.AddComplete([loadFinish = std::move(loadFinish)](const std::shared_ptr<Loader>& loader) {
            loadFinish(std::dynamic_pointer_cast<FileT>(loader->File()));
        });
    item.AddFail(std::move(onFail));
}

template <class FileT, class LoaderT>
std::shared_ptr<Loader> AssetsLoaderManager::Request(const std::string& filePath, ProgressCallback onProgress,
                                                     FinishCallback<FileT> loadFinish, FailCallback onFail,
                                                     std::string_view operation) {
    const bool logs = !operation.empty();
    const std::string name = "AssetsLoaderManager." + std::string(operation);

    if (const auto it = assets.find(filePath); it != assets.end()) {
        if (logs) engine::Log::Info("=====" + name + " filepath is in assets data " + engine::UrlForLog(filePath));
        SafeInvoke(loadFinish, std::dynamic_pointer_cast<FileT>(it->second));
        return nullptr;
    }
    if (currentLoading && currentLoading->loader && currentLoading->loader->Path() == filePath) {
        Join<FileT>(*currentLoading, std::move(onProgress), std::move(loadFinish), std::move(onFail));
        return currentLoading->loader;
    }
    for (const auto& item : loadList) {
        if (item->loader && item->loader->Path() == filePath) {
            if (logs) engine::Log::Info("=====" + name + " loader exist " + engine::UrlForLog(filePath));
            Join<FileT>(*item, std::move(onProgress), std::move(loadFinish), std::move(onFail));
            return item->loader;
        }
    }

    auto loader = std::make_shared<LoaderT>(filePath);
    LoaderCallback update;
    if (onProgress)
        update = [onProgress = std::move(onProgress)](const std::shared_ptr<Loader>& l) { onProgress(l->Progress()); };
    LoaderCallback finish;
    if (logs || loadFinish)
        finish = [logs, name, filePath, loadFinish = std::move(loadFinish)](const std::shared_ptr<Loader>& l) {
            if (logs)
                engine::Log::Info("===== " + name + "-> LoadAsset load finish " + engine::UrlForLog(filePath));
            if (loadFinish) loadFinish(std::dynamic_pointer_cast<FileT>(l->File()));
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
