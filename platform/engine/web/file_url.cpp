/*
 * Converts between local paths and file URLs with libcurl's URL API, so that escaping and parsing
 * follow libcurl's own rules. Both directions build a temporary URL handle, set or read its parts,
 * and copy the resulting text into a std::string. Smart pointers release the handle and libcurl's
 * strings on every exit, including exceptions.
 */
#include "engine/web/file_url.h"

#include <curl/curl.h>

#include <memory>
#include <new>
#include <stdexcept>

namespace engine {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
    void operator()(char* s) const { curl_free(s); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

UrlHandle NewUrl() {
    UrlHandle u(curl_url());
    if (!u) throw std::bad_alloc();
    return u;
}

}  // namespace

std::string FileUrlFromPath(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // If the working folder cannot be resolved, the path is used as given. Normalising works on
    // the text alone: "/a/./b/../c" becomes "/a/c".
    const std::string local = (ec ? path : absolute).lexically_normal().string();
    UrlHandle u = NewUrl();
    char* text = nullptr;
    if (curl_url_set(u.get(), CURLUPART_SCHEME, "file", 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_PATH, local.c_str(), CURLU_URLENCODE) != CURLUE_OK ||
        curl_url_get(u.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        throw std::runtime_error("FileUrlFromPath: libcurl cannot make a URL of " + local);
    // libcurl allocated the text, so curl_free must release it; holding it here also covers a
    // throw while the copy is made.
    CurlString owned(text);
    return std::string(text);
}

std::optional<std::string> PathFromFileUrl(std::string_view url) {
    if (url.size() < 7 || curl_strnequal(url.data(), "file://", 7) == 0) return std::nullopt;
    UrlHandle u = NewUrl();
    // libcurl expects a null-terminated string, which the view does not promise.
    const std::string copy(url);
    if (curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(u.get(), CURLUPART_PATH, &text, CURLU_URLDECODE) != CURLUE_OK) return std::nullopt;
    CurlString owned(text);
    return std::string(text);
}

}  // namespace engine
