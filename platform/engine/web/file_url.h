#pragma once
// file:// addresses of local paths, the one place the code base makes and reads them.
//
// The web layer reads a file:// URL the way libcurl does: it stops the path at '?' or '#'
// and percent-decodes what is left. A path glued behind "file://" by hand therefore names
// another file as soon as it holds a space, '#', '?', '%' or bytes outside ASCII; these two
// functions keep a path and its URL naming the same file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The file:// URL of `path` ("file:///a%20b/c%23d.txt" for "/a b/c#d.txt"). A relative path
// is made absolute against the working folder; the path is normalised lexically (no
// symlinks are followed). Every byte but the unreserved ones and '/' is percent-encoded
// (libcurl's URL API), so UTF-8 names come through byte for byte.
std::string FileUrlFromPath(const std::filesystem::path& path);

// The local path a file:// URL names, percent-decoded; its query and fragment are not part
// of it. nullopt when `url` is not a file:// URL of this machine (another host, another
// scheme, a URL libcurl cannot parse, or a path that decodes to a control byte).
std::optional<std::string> PathFromFileUrl(std::string_view url);

}  // namespace engine
