/*
 * Ties texture downloads to the loader family: the base class builds the request, and the texture
 * held by the download handler becomes the asset.
 */
#include "framework/loader/texture_loader.h"

#include "engine/assets/download_handlers.h"
#include "engine/assets/resources.h"
#include "engine/log.h"

namespace KestFramework::Loader {

void TextureFile::Unload() {
    // Must come before the reset, which drops the pointer this call needs.
    engine::Resources::UnloadAsset(asset);
    asset.reset();
}

TextureLoader::TextureLoader(const std::string& path) : HandlerLoader(path) {}

std::shared_ptr<engine::WebRequest> TextureLoader::GetRequest() {
    engine::Log::Info("===== TextureLoader.GetRequest realpath: " + engine::UrlForLog(file->Path()));
    return HandlerLoader::GetRequest();
}

std::shared_ptr<engine::Texture2D> TextureLoader::Asset(engine::DownloadHandlerTexture& handler,
                                                        const AssetFile<engine::Texture2D>&) const {
    return handler.texture();
}

}  // namespace KestFramework::Loader
