#include "framework/loader/asset_bundle_loader.h"

#include "engine/assets/download_handlers.h"

namespace KestFramework::Loader {

void AssetBundleFile::Unload() {
    if (asset) asset->Unload(false);
    asset.reset();
}

AssetBundleLoader::AssetBundleLoader(const std::string& path) : HandlerLoader(path) {}

std::shared_ptr<engine::AssetBundle> AssetBundleLoader::Asset(engine::DownloadHandlerAssetBundle& handler,
                                                              const AssetFile<engine::AssetBundle>&) const {
    return handler.assetBundle();
}

}  // namespace KestFramework::Loader
