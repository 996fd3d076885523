/*
 * Escapes and shortens each request's path, stores the entry in a bounded deque, appends it to the
 * optional file and then hands it to the callback. One mutex covers the deque and the file, so
 * both receive entries in the same order.
 */
#include "request_log.h"

#include <stdexcept>

#include "hex/hex.h"

namespace refcloud {

RequestLogger::RequestLogger(std::size_t capacity, const std::filesystem::path& file,
                             std::function<void(const RequestLogEntry&)> onRequest)
    : capacity_(capacity), onRequest_(std::move(onRequest)) {
    if (!file.empty()) {
        file_.open(file, std::ios::app);
        if (!file_) throw std::runtime_error("cannot open " + file.string());
    }
}

void RequestLogger::Record(std::string_view method, std::string_view rawPath, int status) {
    std::string path;
    // The byte must be unsigned: as a signed char, UTF-8 bytes from 0x80 up would be negative,
    // pass the < 0x20 test and be escaped.
    for (unsigned char c : rawPath) {
        if (c < 0x20 || c == 0x7f || c == '%') {
            path += '%';
            hex::AppendByte(path, c, hex::Case::Upper);
        } else {
            path += static_cast<char>(c);
        }
    }
    if (path.size() > RefCloud::kMaxLoggedPath) path = path.substr(0, RefCloud::kMaxLoggedPath) + "...";
    RequestLogEntry entry{std::string(method), path, status};
    {
        std::lock_guard lock(mutex_);
        // Adding before trimming makes a capacity of 0 keep nothing in memory.
        entries_.push_back(entry);
        while (entries_.size() > capacity_) entries_.pop_front();
        if (file_.is_open()) {
            file_ << entry.method << ' ' << entry.path << ' ' << status << '\n';
            file_.flush();
        }
    }
    // Outside the lock: the callback may well ask for the log.
    if (onRequest_) onRequest_(entry);
}

std::vector<RequestLogEntry> RequestLogger::Entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

// Empties the memory only; lines already in the file stay.
void RequestLogger::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace refcloud
