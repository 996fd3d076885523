#include "engine/web/download_handler_buffer.h"

#include <algorithm>

namespace engine {
namespace {

// An announced length is only a hint: a server could announce gigabytes and send little.
constexpr std::int64_t kMaxReserve = 64 << 20;

const std::vector<std::uint8_t>& NoData() {
    static const std::vector<std::uint8_t> none;
    return none;
}

}  // namespace

const std::vector<std::uint8_t>& DownloadHandlerBuffer::data() const { return isDone() ? data_ : NoData(); }

std::string DownloadHandlerBuffer::text() const {
    const auto& bytes = data();
    return std::string(bytes.begin(), bytes.end());
}

bool DownloadHandlerBuffer::OnStart(std::int64_t expectedLength) {
    if (expectedLength > 0) data_.reserve(static_cast<size_t>(std::min(expectedLength, kMaxReserve)));
    return true;
}

bool DownloadHandlerBuffer::OnReceiveData(std::span<const std::uint8_t> bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return true;
}

void DownloadHandlerBuffer::OnAbort() {
    // A request that did not complete has no body to offer; free the partial one now.
    std::vector<std::uint8_t>().swap(data_);
}

}  // namespace engine
