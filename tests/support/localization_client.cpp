/*
 * Posts signed localization requests through one libcurl handle that lives as long as the client.
 * Post signs the query over the body and the current wall time, points the handle's callbacks at a
 * local Reply, runs the transfer, then reads the status and port back from the handle. Options and
 * the open connection carry over from one call to the next, so calls on one client must not
 * overlap.
 */
#include "support/localization_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "arengine/localization_protocol.h"
#include "arengine/recorded_request.h"
#include "wallclock/wallclock.h"

namespace testsupport {

namespace {

// libcurl may hand over a body in several chunks, so each is appended. Returning fewer bytes than
// were given would make libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Called once per header line: "Retry-After: 5\r\n" is stored as "retry-after" with the value "5".
// A line without a colon, such as the blank one ending the headers, is skipped, and a repeated
// name keeps its last value.
size_t CollectHeader(char* data, size_t size, size_t n, void* out) {
    const std::string line(data, size * n);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * n;
}

}  // namespace

// A walk that does not open and a frame that cannot be read both give an empty string.
std::string RecordedFrameBody(const std::filesystem::path& walk, std::size_t index) {
    auto opened = vistrel::RecordingReader::Open(walk);
    if (!opened) return "";
    auto request = vistrel::RecordedRequest(*opened.Value(), index);
    return request ? vistrel::EncodeLocalizationRequestBody(request.Value()) : "";
}

LocalizationClient::LocalizationClient(const refcloud::RefCloud& cloud, refcloud::PlaceCredentials place,
                                       long timeoutMs)
    : baseUrl_(cloud.BaseUrl()),
      caFile_(cloud.CaFile().string()),
      place_(std::move(place)),
      timeoutMs_(timeoutMs),
      curl_(curl_easy_init()),
      headers_(curl_slist_append(nullptr, "Content-Type: application/octet-stream")) {}

LocalizationClient::~LocalizationClient() {
    curl_slist_free_all(static_cast<curl_slist*>(headers_));
    curl_easy_cleanup(static_cast<CURL*>(curl_));
}

LocalizationClient::Reply LocalizationClient::Post(std::string_view body) {
    CURL* curl = static_cast<CURL*>(curl_);
    const std::string url = baseUrl_ + std::string(vistrel::kLocalizationPath) + "?" +
                            vistrel::SignLocalizationQuery(place_.appId, place_.apiKey, place_.apiSecret,
                                                           wallclock::NowMs(), body);
    Reply reply;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    // libcurl keeps this pointer without copying, so the body must stay alive until the transfer
    // ends. The explicit size lets the body hold zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(headers_));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs_);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // clients run on many threads at once
    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(curl);
    reply.elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    reply.curlCode = code;
    reply.error = error[0] ? error : (code == CURLE_OK ? "" : curl_easy_strerror(code));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(curl, CURLINFO_LOCAL_PORT, &reply.localPort);
    // The buffer is local to this call while the handle lives on, so it is detached before
    // returning.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    return reply;
}

}  // namespace testsupport
