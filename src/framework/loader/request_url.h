#pragma once
// The URL a loader requests for a path it was given.
#include <string>
#include <string_view>

namespace KestFramework::Loader {

// `path` as a request URL. Paths are meant to be URLs already ("file://" + an absolute path,
// or a web address) and are used unchanged, with two exceptions that make the local forms
// the rest of the system builds reach the web layer, which only takes URLs:
//   - a plain absolute path ("/..." without "://", as the streaming-assets and persistent
//     folders are) becomes a file:// URL, every byte but unreserved ones and '/' escaped;
//   - in a "file://" URL, bytes that can never stand in a URL (controls, space, '"', '<',
//     '>', '\', '^', '`', '{', '|', '}', DEL) are escaped, so a folder with a space in its
//     name loads. '%', '?' and '#' are left as they are.
std::string RequestUrl(std::string_view path);

}  // namespace KestFramework::Loader
