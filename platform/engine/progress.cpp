/*
 * Turns progress reports into text lines for a single installed writer. Transfer remembers each
 * open name and the last quarter printed, so repeated calls stay quiet until there is news;
 * TransferEnded drops the name, and a later report of it starts afresh. Without a writer, reports
 * return early and record nothing.
 */
#include "engine/progress.h"

#include <fmt/format.h>

#include <map>

namespace engine {
namespace {

struct OpenTransfer {
    int quarter = 0;  // the last quarter reported
};

struct ProgressState {
    std::function<void(const std::string&)> writer;
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, OpenTransfer, std::less<>> transfers;
};

ProgressState& State() {
    static ProgressState state;
    return state;
}

void Write(const std::string& line) {
    if (auto& w = State().writer) w(line);
}

}  // namespace

std::string Progress::Size(std::uint64_t bytes) {
    // Units are powers of 1024, so 1536 bytes print as "1.5 KB".
    if (bytes < 1024) return fmt::format("{} B", bytes);
    if (bytes < 1024 * 1024) return fmt::format("{:.1f} KB", bytes / 1024.0);
    if (bytes < 1024ull * 1024 * 1024) return fmt::format("{:.1f} MB", bytes / (1024.0 * 1024));
    return fmt::format("{:.2f} GB", bytes / (1024.0 * 1024 * 1024));
}

void Progress::Phase(std::string_view phase, std::string_view detail) {
    if (!State().writer) return;
    Write(detail.empty() ? std::string(phase) : fmt::format("{}: {}", phase, detail));
}

void Progress::Transfer(std::string_view name, std::uint64_t done, std::uint64_t total) {
    auto& s = State();
    if (!s.writer) return;
    auto it = s.transfers.find(name);
    if (it == s.transfers.end()) {
        it = s.transfers.emplace(std::string(name), OpenTransfer{}).first;
        Write(total ? fmt::format("download: {} ({})", name, Size(total)) : fmt::format("download: {}", name));
    }
    // An unknown total of 0 also leaves here, so the division below never sees zero. Completion is
    // left to TransferEnded.
    if (total < kLargeTransfer || done >= total) return;
    const int quarter = static_cast<int>(done * 4 / total);
    // Only the newest quarter is printed: a jump from 10% to 80% gives one line, marked 75%, with
    // the actual sizes.
    if (quarter > it->second.quarter) {
        it->second.quarter = quarter;
        Write(fmt::format("download: {} {}% ({} of {})", name, quarter * 25, Size(done), Size(total)));
    }
}

void Progress::TransferEnded(std::string_view name, std::uint64_t bytes, std::string_view error) {
    auto& s = State();
    if (!s.writer) return;
    if (auto it = s.transfers.find(name); it != s.transfers.end()) s.transfers.erase(it);
    Write(error.empty() ? fmt::format("download: {} done, {}", name, Size(bytes))
                        : fmt::format("download: {} failed: {}", name, error));
}

void Progress::SetWriter(std::function<void(const std::string&)> writer) {
    auto& s = State();
    s.writer = std::move(writer);
    // Open names are dropped so that the new writer sees a start line for transfers already under
    // way.
    s.transfers.clear();
}

}  // namespace engine
