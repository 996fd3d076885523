#include "engine/web/download_handler_buffer.h"

#include <algorithm>

namespace engine {
namespace {

// An announced length is only a hint: a server could announce gigabytes and send little.
// Reserved memory is address space until the body is written into it, so the bound is
// generous: a large body then arrives without being copied as the buffer grows.
constexpr std::int64_t kMaxReserve = 512 << 20;

// Spare bytes kept past the body, so that a parser that reads a few bytes beyond the
// end (simdjson's padding) can read the body in place instead of copying it.
constexpr std::size_t kSpare = 64;
static_assert(DownloadHandler::kWholeBodySpare >= kSpare);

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
    if (expectedLength > 0) data_.reserve(static_cast<size_t>(std::min(expectedLength, kMaxReserve)) + kSpare);
    return true;
}

bool DownloadHandlerBuffer::OnReceiveData(std::span<const std::uint8_t> bytes) {
    const std::size_t needed = data_.size() + bytes.size() + kSpare;
    if (needed > data_.capacity()) data_.reserve(std::max(needed, data_.capacity() * 2));
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return true;
}

bool DownloadHandlerBuffer::OnReceiveWhole(std::vector<std::uint8_t>& body) {
    // The file was read straight into `body`: with room for the spare bytes it becomes the
    // buffer itself, so the bytes are in memory once.
    if (data_.empty() && body.capacity() >= body.size() + kSpare) {
        data_.swap(body);
        return true;
    }
    return DownloadHandler::OnReceiveWhole(body);
}

void DownloadHandlerBuffer::OnAbort() {
    // A request that did not complete has no body to offer; free the partial one now.
    std::vector<std::uint8_t>().swap(data_);
}

}  // namespace engine
