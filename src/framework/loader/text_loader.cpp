/*
 * Turns a downloaded body into a text asset named like its file record. Valid UTF-8 passes through
 * as received; other bytes are first decoded into a new string.
 */
#include "framework/loader/text_loader.h"

#include "framework/util/do_encoding.h"
#include "records/reader.h"

#include <cstdint>
#include <span>

namespace KestFramework::Loader {

TextLoader::TextLoader(const std::string& path) : HandlerLoader(path) {}

std::shared_ptr<engine::TextAsset> TextLoader::Asset(engine::DownloadHandlerText& body,
                                                     const AssetFile<engine::TextAsset>& record) const {
    std::string text = body.TakeText();
    if (!records::IsUtf8(text)) {
        text = DoEncoding::GetStringUTF8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        // Reserving changes only the capacity; the text and its size stay as decoded.
        text.reserve(text.size() + engine::DownloadHandlerText::kSpare);  // still read in place as JSON
    }
    return std::make_shared<engine::TextAsset>(std::move(text), record.Name());
}

}  // namespace KestFramework::Loader
