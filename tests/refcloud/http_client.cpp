/*
 * Runs one blocking HTTP request per Get call on a fresh libcurl easy handle, and adds small
 * helpers for files, temporary folders and digests. Get keeps a Transfer on its stack that points
 * at the result and the options. While curl_easy_perform runs, libcurl hands that pointer to
 * OnHeader and OnBody, which write straight into the result. No state outlives a call, so a caller
 * sees the body, headers, status and error text together once Get returns.
 */
#include "http_client.h"
#include "hex/hex.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace refcloud_test {

namespace {

struct Transfer {
    HttpResult* result;
    const HttpOptions* options;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->result->body.append(data, size * count);
    // The chunk is appended first, so onData sees a total that includes it, and an aborted result
    // keeps it. Returning 0 for a non-empty chunk makes libcurl end the transfer with
    // CURLE_WRITE_ERROR.
    if (t->options->onData && !t->options->onData(t->result->body.size())) return 0;
    return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    const auto colon = line.find(':');
    // The status line and the blank line that ends the headers have no colon and are passed over.
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        // For an empty value, " \r\n" is first cut to "\r\n"; then find_last_not_of gives npos,
        // npos + 1 wraps to 0 and the whole string goes.
        value.erase(value.find_last_not_of("\r\n \t") + 1);
        // A header sent twice keeps its last value.
        t->result->headers[name] = value;
    }
    return size * count;
}

}  // namespace

HttpResult Get(const std::string& url, const HttpOptions& options) {
    HttpResult result;
    Transfer transfer{&result, &options};
    CURL* curl = curl_easy_init();
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* resolve = nullptr;
    // libcurl does not copy these lists, so they are freed after the transfer and the handle's
    // cleanup.
    for (const auto& r : options.resolve) resolve = curl_slist_append(resolve, r.c_str());
    curl_slist* headers = nullptr;
    for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    if (resolve) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    if (options.maxRecvBytesPerSecond > 0) {
        curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, options.maxRecvBytesPerSecond);
    }
    result.code = curl_easy_perform(curl);
    // Stays 0 when no response arrived, for example after a refused connection.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.error = error;
    curl_easy_cleanup(curl);
    curl_slist_free_all(resolve);
    curl_slist_free_all(headers);
    return result;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "refcloud-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl then holds the real folder name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string Sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return hex::Encode(std::span<const std::uint8_t>(digest, length));
}

}  // namespace refcloud_test
