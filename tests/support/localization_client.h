#pragma once
// Signed localization POSTs to the development cloud, as a viewer sends them, for the tests
// and the benchmarks. One client is one kept-alive connection (the cloud holds a place's
// request interval per connection), used from one thread at a time.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "refcloud/ref_cloud.h"

namespace testsupport {

// Frame `index` of a recorded walk as the viewer sends it: an encoded localization request.
std::string RecordedFrameBody(const std::filesystem::path& walk, std::size_t index = 0);

class LocalizationClient {
public:
    struct Reply {
        int curlCode = 0;  // CURLE_OK when an answer came
        std::string error;
        long status = 0;
        std::string body;
        std::map<std::string, std::string> headers;  // lower-case names
        long localPort = 0;                          // the connection it went over
        double elapsedMs = 0;                        // the transfer alone, signing left out
    };

    // Talks to `cloud` (trusting its CA file) with `place`'s credentials. `timeoutMs` is a
    // safety net per request.
    LocalizationClient(const refcloud::RefCloud& cloud, refcloud::PlaceCredentials place, long timeoutMs = 120000);
    ~LocalizationClient();
    LocalizationClient(const LocalizationClient&) = delete;
    LocalizationClient& operator=(const LocalizationClient&) = delete;

    // Posts `body` (an encoded localization request) signed at the wall clock's now.
    Reply Post(std::string_view body);

private:
    std::string baseUrl_, caFile_;
    refcloud::PlaceCredentials place_;
    long timeoutMs_;
    void* curl_;
    void* headers_;
};

}  // namespace testsupport
