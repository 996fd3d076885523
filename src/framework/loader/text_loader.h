#pragma once
// Texts fetched through a web request (file:// or a web address).
#include "engine/assets/text_asset.h"
#include "engine/web/download_handler_buffer.h"
#include "framework/loader/asset_loader.h"

#include <memory>
#include <string>
#include <string_view>

namespace KestFramework::Loader {

class TextFile : public AssetFile<engine::TextAsset> {
public:
    using AssetFile::AssetFile;
    AssetType Type() const override { return AssetType::Text; }
    // Drops the reference to the text asset.
    void Unload() override { asset.reset(); }
};

// Loads the body of `path` (used as the request URL, see request_url.h) as UTF-8 text (an
// ill-formed byte sequence reads as U+FFFD) into a text asset named like the file.
class TextLoader : public HandlerLoader<engine::TextAsset, TextFile, engine::DownloadHandlerBuffer> {
public:
    static constexpr std::string_view kFullName = "KestFramework.Loader.TextLoader";

    explicit TextLoader(const std::string& path);
    std::string_view FullName() const override { return kFullName; }

protected:
    std::shared_ptr<engine::TextAsset> Asset(const engine::DownloadHandlerBuffer& body,
                                             const AssetFile<engine::TextAsset>& record) const override;
};

}  // namespace KestFramework::Loader
