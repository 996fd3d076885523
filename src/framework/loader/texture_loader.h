#pragma once
// Images (PNG or JPEG) fetched through a web request and decoded into 2D textures; the
// decoding runs off the main thread, in the engine's texture download handler.
#include "engine/assets/texture.h"
#include "engine/assets/download_handlers.h"
#include "framework/loader/asset_loader.h"

#include <memory>
#include <string>
#include <string_view>

namespace KestFramework::Loader {

class TextureFile : public AssetFile<engine::Texture2D> {
public:
    using AssetFile::AssetFile;
    AssetType Type() const override { return AssetType::Image; }
    // Releases the texture's pixels through the engine's asset unloading (every holder of
    // the texture sees it empty), then drops the reference.
    void Unload() override;
};

// A body that is not a decodable image ends the load in Fail with the decoder's text.
class TextureLoader : public HandlerLoader<engine::Texture2D, TextureFile, engine::DownloadHandlerTexture> {
public:
    static constexpr std::string_view kFullName = "KestFramework.Loader.TextureLoader";

    explicit TextureLoader(const std::string& path);
    std::string_view FullName() const override { return kFullName; }

protected:
    // Logs "===== TextureLoader.GetRequest realpath: <path>" first.
    std::shared_ptr<engine::WebRequest> GetRequest() override;
    std::shared_ptr<engine::Texture2D> Asset(engine::DownloadHandlerTexture& handler,
                                             const AssetFile<engine::Texture2D>& record) const override;
};

}  // namespace KestFramework::Loader
