#include "engine/web/download_handler_text.h"

#include <algorithm>

namespace engine {
namespace {

// An announced length is only a hint (a server could announce gigabytes and send little);
// reserved memory is address space until written, so the bound is generous.
constexpr std::int64_t kMaxReserve = 512 << 20;

const std::string& NoText() {
    static const std::string none;
    return none;
}

}  // namespace

const std::string& DownloadHandlerText::text() const { return isDone() ? text_ : NoText(); }

std::string DownloadHandlerText::TakeText() {
    std::string out;
    if (isDone()) out.swap(text_);
    return out;
}

bool DownloadHandlerText::OnStart(std::int64_t expectedLength) {
    // A body read whole on the main thread that fell short comes here again: start afresh.
    text_.clear();
    if (expectedLength > 0) text_.reserve(static_cast<std::size_t>(std::min(expectedLength, kMaxReserve)) + kSpare);
    return true;
}

bool DownloadHandlerText::OnReceiveData(std::span<const std::uint8_t> bytes) {
    const std::size_t needed = text_.size() + bytes.size() + kSpare;
    if (needed > text_.capacity()) text_.reserve(std::max(needed, text_.capacity() * 2));
    text_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

std::uint8_t* DownloadHandlerText::WholeBodyStorage(std::size_t size) {
    text_.clear();
    text_.reserve(size + kSpare);
    text_.resize(size);
    return reinterpret_cast<std::uint8_t*>(text_.data());
}

void DownloadHandlerText::OnAbort() {
    // A request that did not complete has no body to offer; free the partial one now.
    std::string().swap(text_);
}

}  // namespace engine
