#include "framework/loader/texture_loader.h"

#include "engine/assets/download_handlers.h"
#include "engine/assets/resources.h"
#include "engine/log.h"
#include "framework/loader/request_url.h"

namespace KestFramework::Loader {

void TextureFile::Unload() {
    engine::Resources::UnloadAsset(asset);
    asset.reset();
}

TextureLoader::TextureLoader(const std::string& path) : AssetLoader(std::make_shared<TextureFile>(path)) {}

std::shared_ptr<engine::WebRequest> TextureLoader::GetRequest() {
    const std::string& path = file->Path();
    engine::Log::Info("===== TextureLoader.GetRequest realpath: " + engine::UrlForLog(path));
    auto request = engine::WebRequest::Get(RequestUrl(path));
    request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerTexture>());
    return request;
}

void TextureLoader::LoadFinish() {
    const auto record = FileAsset();
    const auto handler = LoadRequest()->downloadHandlerAs<engine::DownloadHandlerTexture>();
    if (record && handler) record->SetAsset(handler->texture());
}

}  // namespace KestFramework::Loader
