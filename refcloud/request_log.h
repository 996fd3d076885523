#pragma once
// The cloud's request log: the latest requests in memory, optionally every request in a
// file, and the host program's callback for each.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ref_cloud.h"

namespace refcloud {

// Thread-safe. The callback runs on the recording thread with no lock held, so it may read
// the log (or call anything else of the cloud but Stop).
class RequestLogger {
public:
    // Throws std::runtime_error when `file` (not empty) cannot be opened for appending.
    RequestLogger(std::size_t capacity, const std::filesystem::path& file,
                  std::function<void(const RequestLogEntry&)> onRequest);

    // Logs one request. The path arrives percent-decoded: control bytes (and '%') are
    // escaped again so that a request cannot forge lines of the file, and a path longer
    // than RefCloud::kMaxLoggedPath is cut there and ends in "...".
    void Record(std::string_view method, std::string_view path, int status);

    std::vector<RequestLogEntry> Entries() const;
    void Clear();

private:
    const std::size_t capacity_;
    const std::function<void(const RequestLogEntry&)> onRequest_;
    mutable std::mutex mutex_;
    // The most recent requests only: a log of everything would let any caller grow the
    // process for ever (unauthenticated 404s with long paths cost nothing to send).
    std::deque<RequestLogEntry> entries_;
    std::ofstream file_;
};

}  // namespace refcloud
