#include "framework/loader/text_loader.h"

#include "engine/web/download_handler_buffer.h"
#include "framework/util/do_encoding.h"

namespace KestFramework::Loader {

TextLoader::TextLoader(const std::string& path) : HandlerLoader(path) {}

std::shared_ptr<engine::TextAsset> TextLoader::Asset(const engine::DownloadHandlerBuffer& body,
                                                     const AssetFile<engine::TextAsset>& record) const {
    return std::make_shared<engine::TextAsset>(DoEncoding::GetStringUTF8(body.data()), record.Name());
}

}  // namespace KestFramework::Loader
