/*
 * Turns a path into a request URL; a relative path such as "data/a.txt" also passes unchanged.
 */
#include "framework/loader/request_url.h"

#include "engine/web/file_url.h"

namespace KestFramework::Loader {

std::string RequestUrl(std::string_view path) {
    if (path.starts_with('/') && path.find("://") == std::string_view::npos) return engine::FileUrlFromPath(path);
    return std::string(path);
}

}  // namespace KestFramework::Loader
