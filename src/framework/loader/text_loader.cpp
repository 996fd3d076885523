#include "framework/loader/text_loader.h"

#include "engine/web/download_handler_buffer.h"
#include "framework/loader/request_url.h"
#include "framework/util/do_encoding.h"

namespace KestFramework::Loader {

TextLoader::TextLoader(const std::string& path) : AssetLoader(std::make_shared<TextFile>(path)) {}

std::shared_ptr<engine::WebRequest> TextLoader::GetRequest() {
    auto request = engine::WebRequest::Get(RequestUrl(file->Path()));
    request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerBuffer>());
    return request;
}

void TextLoader::LoadFinish() {
    const auto record = FileAsset();
    const auto body = LoadRequest()->downloadHandlerAs<engine::DownloadHandlerBuffer>();
    if (!record || !body) return;
    record->SetAsset(std::make_shared<engine::TextAsset>(DoEncoding::GetStringUTF8(body->data()), record->Name()));
}

}  // namespace KestFramework::Loader
