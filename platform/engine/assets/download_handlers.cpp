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

// ---- texture ---------------------------------------------------------------------

std::shared_ptr<Texture2D> DownloadHandlerTexture::texture() const { return isDone() ? texture_ : nullptr; }

bool DownloadHandlerTexture::OnStart(std::int64_t expectedLength) {
    Reserve(body_, expectedLength, kMaxTextureBodyBytes);
    return true;
}

bool DownloadHandlerTexture::OnReceiveData(std::span<const std::uint8_t> bytes) {
    if (Append(body_, bytes, kMaxTextureBodyBytes)) return true;
    Fail(TooLong(kMaxTextureBodyBytes));
    return false;
}

bool DownloadHandlerTexture::OnComplete(long responseCode) {
    if (IsErrorStatus(responseCode)) {
        Free(body_);
        return true;
    }
    ImageDecodeResult result = DecodeImage(body_);
    Free(body_);
    if (!result) {
        Fail(std::move(result.error));
        return false;
    }
    texture_ = std::move(result.texture);
    return true;
}

void DownloadHandlerTexture::OnAbort() {
    Free(body_);
    texture_.reset();
}

// ---- asset bundle ------------------------------------------------------------------

std::shared_ptr<AssetBundle> DownloadHandlerAssetBundle::assetBundle() const { return isDone() ? bundle_ : nullptr; }

bool DownloadHandlerAssetBundle::OnStart(std::int64_t expectedLength) {
    Reserve(body_, expectedLength, kMaxAssetBundleBodyBytes);
    return true;
}

bool DownloadHandlerAssetBundle::OnReceiveData(std::span<const std::uint8_t> bytes) {
    if (Append(body_, bytes, kMaxAssetBundleBodyBytes)) return true;
    Fail(TooLong(kMaxAssetBundleBodyBytes));
    return false;
}

bool DownloadHandlerAssetBundle::OnComplete(long responseCode) {
    if (IsErrorStatus(responseCode)) {
        Free(body_);
        return true;
    }
    AssetBundleLoadResult result = AssetBundle::LoadFromMemory(body_);
    Free(body_);
    if (!result) {
        Fail(std::move(result.error));
        return false;
    }
    bundle_ = std::move(result.bundle);
    return true;
}

void DownloadHandlerAssetBundle::OnAbort() {
    Free(body_);
    bundle_.reset();
}

}  // namespace engine
