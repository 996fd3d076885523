#include "framework/loader/asset_bundle_loader.h"

#include "engine/assets/download_handlers.h"
#include "framework/loader/request_url.h"

namespace KestFramework::Loader {

void AssetBundleFile::Unload() {
    if (asset) asset->Unload(false);
    asset.reset();
}

AssetBundleLoader::AssetBundleLoader(const std::string& path) : AssetLoader(std::make_shared<AssetBundleFile>(path)) {}

std::shared_ptr<engine::WebRequest> AssetBundleLoader::GetRequest() {
    auto request = engine::WebRequest::Get(RequestUrl(file->Path()));
    request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerAssetBundle>());
    return request;
}

void AssetBundleLoader::LoadFinish() {
    const auto record = FileAsset();
    const auto handler = LoadRequest()->downloadHandlerAs<engine::DownloadHandlerAssetBundle>();
    if (record && handler) record->SetAsset(handler->assetBundle());
}

}  // namespace KestFramework::Loader
