#pragma once
// A small libcurl easy-API client for the reference cloud's tests. Verification is always
// on; a test chooses which CA file (if any) the client trusts.
#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "wallclock/wallclock.h"

namespace refcloud_test {

struct HttpResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string error;
    std::map<std::string, std::string> headers;  // lower-case names
};

struct HttpOptions {
    std::string caFile;  // empty: the system's default trust store
    std::string method = "GET";
    long timeoutMs = 120000;  // a safety net for a loaded machine
    std::vector<std::string> resolve;  // CURLOPT_RESOLVE entries
    std::vector<std::string> headers;  // extra request headers, "Name: value"
    // Slows the transfer down so a test can act while the body is still in flight.
    curl_off_t maxRecvBytesPerSecond = 0;
    // Called with the bytes received so far; returning false aborts the transfer.
    std::function<bool(std::size_t)> onData;
};

HttpResult Get(const std::string& url, const HttpOptions& options);

// Reads a whole file (binary).
std::string ReadFile(const std::filesystem::path& file);

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Lower-case hex SHA-256, computed here independently of the server's code.
std::string Sha256Hex(const std::string& text);

// The wall clock signed queries carry.
using wallclock::NowMs;

}  // namespace refcloud_test
