#include "framework/loader/assets_loader_manager.h"

#include "framework/loader/assets_loader_manager_impl.h"

namespace KestFramework::Loader {

std::shared_ptr<Loader> AssetsLoaderManager::LoadImage(const std::string& filePath, ProgressCallback onProgress,
                                                       FinishCallback<TextureFile> loadFinish, FailCallback onFail) {
    return Request<TextureFile, TextureLoader>(filePath, std::move(onProgress), std::move(loadFinish),
                                               std::move(onFail), "LoadImage");
}

std::shared_ptr<Loader> AssetsLoaderManager::LoadText(const std::string& filePath, ProgressCallback onProgress,
                                                      FinishCallback<TextFile> loadFinish, FailCallback onFail) {
    return Request<TextFile, TextLoader>(filePath, std::move(onProgress), std::move(loadFinish), std::move(onFail),
                                         {});
}

std::shared_ptr<Loader> AssetsLoaderManager::LoadAssetBundle(const std::string& filePath, ProgressCallback onProgress,
                                                             FinishCallback<AssetBundleFile> loadFinish,
                                                             FailCallback onFail) {
    return Request<AssetBundleFile, AssetBundleLoader>(filePath, std::move(onProgress), std::move(loadFinish),
                                                       std::move(onFail), "LoadAssetBundle");
}

}  // namespace KestFramework::Loader
