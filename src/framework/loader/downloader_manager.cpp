#include "framework/loader/downloader_manager.h"

#include "engine/application.h"
#include "engine/log.h"
#include "engine/web/web_system.h"
#include "fileio/fileio.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace KestFramework::Loader {
namespace {

std::shared_ptr<DownloadFile> DownloadFileOf(const std::shared_ptr<Loader>& loader) {
    return loader ? std::dynamic_pointer_cast<DownloadFile>(loader->File()) : nullptr;
}

}  // namespace

void DownloaderManager::OnStart() {
    LoaderManager::OnStart();
    const std::string root = engine::Application::persistentDataPath();
    if (root.empty()) return;
    for (const auto& file : fileio::RemoveStaleTemporaries(root, "part", {}, 2))
        engine::Log::Info("=====DownloaderManager.OnStart removed the unfinished download " + file.string());
}

void DownloaderManager::Attach(LoaderItem& item, ProgressCallback onProgress, FinishCallback loadFinish,
                               FailCallback onFail) {
    if (onProgress)
        item.AddUpdate([onProgress = std::move(onProgress)](const std::shared_ptr<Loader>& loader) {
            onProgress(loader->Progress());
        });
    if (loadFinish)
        item.AddComplete([loadFinish = std::move(loadFinish)](const std::shared_ptr<Loader>& loader) {
            loadFinish(DownloadFileOf(loader));
        });
    item.AddFail(std::move(onFail));
}

std::shared_ptr<Downloader> DownloaderManager::DownloadAsset(const std::string& url, const std::string& fileName,
                                                             const std::string& saveFullPath,
                                                             ProgressCallback onProgress, FinishCallback loadFinish,
                                                             FailCallback onFail) {
    engine::Log::Info("=====DownloaderManager.DownloadAsset url:" + engine::UrlForLog(url) +
                      " , fileName: " + fileName + " , saveFullPath " + saveFullPath);

    if (std::filesystem::path(saveFullPath).is_absolute()) {
        // Never the file of a running download of this target: that one writes a temporary
        // file beside the target and moves it over the target only when it has succeeded.
        std::error_code ec;
        if (std::filesystem::is_regular_file(saveFullPath, ec)) {
            // Gone from its name at once, freed by the I/O thread: freeing a large file
            // takes the file system tens of milliseconds. Named as a temporary of this
            // process, so that inside the persistent-data folder the next start removes it
            // should this process end first.
            static std::atomic<unsigned long long> discarded{0};
            const std::string aside = fileio::TemporaryPathFor(saveFullPath, "old" + std::to_string(++discarded), "part");
            if (std::rename(saveFullPath.c_str(), aside.c_str()) == 0) {
                engine::WebSystem::Get().DiscardFile(aside);
            } else {
                std::filesystem::remove(saveFullPath, ec);
                if (ec)
                    engine::Log::Error("DownloaderManager.DownloadAsset error: can not delete " + saveFullPath + ": " +
                                       ec.message());
            }
        }
    }

    for (const auto& item : loadList) {
        const auto queued = DownloadFileOf(item->loader);
        if (queued && queued->FullLocalPath() == saveFullPath) {
            Attach(*item, std::move(onProgress), std::move(loadFinish), std::move(onFail));
            return std::dynamic_pointer_cast<Downloader>(item->loader);
        }
    }

    auto downloader = std::make_shared<Downloader>(fileName, url, saveFullPath);
    LoaderCallback update;
    if (onProgress)
        update = [onProgress = std::move(onProgress)](const std::shared_ptr<Loader>& loader) {
            onProgress(loader->Progress());
        };
    LoaderCallback finish;
    if (loadFinish)
        finish = [loadFinish = std::move(loadFinish)](const std::shared_ptr<Loader>& loader) {
            loadFinish(DownloadFileOf(loader));
        };
    LoadAsset(downloader, std::move(update), std::move(finish), std::move(onFail));
    return downloader;
}

}  // namespace KestFramework::Loader
