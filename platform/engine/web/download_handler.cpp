#include "engine/web/download_handler.h"

namespace engine {

void DownloadHandler::Fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
}

}  // namespace engine
