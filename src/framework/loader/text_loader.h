#pragma once
// Texts fetched through a web request (file:// or a web address).
#include "engine/assets/text_asset.h"
#include "engine/web/download_handler_text.h"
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
// ill-formed byte sequence reads as U+FFFD) into a text asset named like the file. The
// body is received as a string that becomes the asset's text: a cached file is read from
// disk into the buffer it ends in, and a well-formed text is only validated, not copied.
class TextLoader : public HandlerLoader<engine::TextAsset, TextFile, engine::DownloadHandlerText> {
public:
    static constexpr std::string_view kFullName = "KestFramework.Loader.TextLoader";

    explicit TextLoader(const std::string& path);
    std::string_view FullName() const override { return kFullName; }

protected:
    std::shared_ptr<engine::TextAsset> Asset(engine::DownloadHandlerText& body,
                                             const AssetFile<engine::TextAsset>& record) const override;
};

}  // namespace KestFramework::Loader
