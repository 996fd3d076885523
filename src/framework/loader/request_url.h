#pragma once
// The URL a loader requests for a path it was given.
#include <string>
#include <string_view>

namespace KestFramework::Loader {

// `path` as a request URL. Paths are meant to be URLs already (a file:// URL made by
// engine::FileUrlFromPath, or a web address) and are used unchanged; a plain absolute path
// ("/..." without "://", as the streaming-assets and persistent folders are) becomes its
// file:// URL, so the local forms the rest of the system builds reach the web layer, which
// only takes URLs.
std::string RequestUrl(std::string_view path);

}  // namespace KestFramework::Loader
