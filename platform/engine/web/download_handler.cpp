/*
 * Delivers a whole body through the streaming hooks and keeps the text of a failed hook.
 */
#include "engine/web/download_handler.h"

namespace engine {

bool DownloadHandler::OnReceiveWhole(std::vector<std::uint8_t>& body) {
    // An empty body stops after OnStart(0); a false from OnStart also keeps OnReceiveData from
    // being called.
    return OnStart(static_cast<std::int64_t>(body.size())) && (body.empty() || OnReceiveData(body));
}

void DownloadHandler::Fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
}

}  // namespace engine
