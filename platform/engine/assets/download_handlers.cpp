#include "engine/assets/download_handlers.h"

#include "engine/assets/asset_bundle.h"
#include "engine/assets/texture.h"

#include <algorithm>
#include <fmt/format.h>

namespace engine {
namespace {

// An announced length is only a hint; reserving is capped so a false announcement costs
// nothing, and the body bound is checked on what actually arrives.
constexpr std::int64_t kMaxReserve = 64 << 20;

void Reserve(std::vector<std::uint8_t>& body, std::int64_t expected, std::size_t bound) {
    if (expected > 0)
        body.reserve(static_cast<size_t>(std::min<std::int64_t>({expected, kMaxReserve, static_cast<std::int64_t>(bound)})));
}

// Appends, or returns false when the body would pass `bound`.
bool Append(std::vector<std::uint8_t>& body, std::span<const std::uint8_t> bytes, std::size_t bound) {
    if (bytes.size() > bound - body.size()) return false;
    body.insert(body.end(), bytes.begin(), bytes.end());
    return true;
}

std::string TooLong(std::size_t bound) { return fmt::format("response body exceeds {} bytes", bound); }

// The web system reports 400 and above as a protocol error; 0 is a file:// URL.
bool IsErrorStatus(long code) { return code >= 400; }

void Free(std::vector<std::uint8_t>& body) { std::vector<std::uint8_t>().swap(body); }

}  // namespace

// ---- buffering and decoding ----------------------------------------------------------

bool DecodingDownloadHandler::OnStart(std::int64_t expectedLength) {
    Reserve(body_, expectedLength, maxBody_);
    return true;
}

bool DecodingDownloadHandler::OnReceiveData(std::span<const std::uint8_t> bytes) {
    if (Append(body_, bytes, maxBody_)) return true;
    Fail(TooLong(maxBody_));
    return false;
}

bool DecodingDownloadHandler::OnComplete(long responseCode) {
    if (IsErrorStatus(responseCode)) {
        Free(body_);
        return true;
    }
    std::string error = Decode(body_);
    Free(body_);
    if (!error.empty()) {
        Fail(std::move(error));
        return false;
    }
    return true;
}

void DecodingDownloadHandler::OnAbort() {
    Free(body_);
    DropResult();
}

// ---- texture ---------------------------------------------------------------------

std::shared_ptr<Texture2D> DownloadHandlerTexture::texture() const { return isDone() ? texture_ : nullptr; }

bool DownloadHandlerTexture::CheapOnMainThreadFor(std::span<const std::uint8_t> body) const {
    const std::optional<ImageSize> size = ReadImageSize(body);
    return size && std::uint64_t(size->width) * std::uint64_t(size->height) <= kMainThreadDecodeMaxPixels;
}

std::string DownloadHandlerTexture::Decode(std::span<const std::uint8_t> body) {
    ImageDecodeResult result = DecodeImage(body);
    if (!result) return std::move(result.error);
    texture_ = std::move(result.texture);
    return {};
}

// ---- asset bundle ------------------------------------------------------------------

std::shared_ptr<AssetBundle> DownloadHandlerAssetBundle::assetBundle() const { return isDone() ? bundle_ : nullptr; }

std::string DownloadHandlerAssetBundle::Decode(std::span<const std::uint8_t> body) {
    AssetBundleLoadResult result = AssetBundle::LoadFromMemory(body);
    if (!result) return std::move(result.error);
    bundle_ = std::move(result.bundle);
    return {};
}

}  // namespace engine
