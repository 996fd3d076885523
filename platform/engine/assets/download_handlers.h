#pragma once
// Download handlers that turn a response body into an engine asset.
//
// Both keep the body in memory and do the heavy work (decoding, parsing) on the web
// system's I/O thread when the response is complete, so the main thread only picks up the
// finished asset; the one exception is a small local picture (kMainThreadDecodeMaxPixels).
// Only a successful response is decoded: a response with an HTTP error status (400 and above) ends as a protocol error with the status line, and its body is
// dropped undecoded. A body that is not what the handler expects ends the request as a
// data-processing error whose error text says why (the decoder's readable text).
// The accessors below are for the main thread and report nothing (null) until the request
// is done, and also after a failure.
#include "engine/assets/asset_bundle.h"
#include "engine/assets/texture.h"
#include "engine/web/download_handler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

// Bounds what a body may make us buffer; a longer body ends the request as a
// data-processing error ("response body exceeds N bytes") as soon as it passes the bound.
inline constexpr std::size_t kMaxTextureBodyBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxAssetBundleBodyBytes = std::size_t{1} << 30;

// Buffers a body of at most `maxBody` bytes and decodes it on the I/O thread once a
// success response is complete. An error status is not decoded (the request is a protocol
// error already); a body that does not decode fails the request with the decoder's text.
class DecodingDownloadHandler : public DownloadHandler {
protected:
    explicit DecodingDownloadHandler(std::size_t maxBody) : maxBody_(maxBody) {}
    // Decodes `body` into the handler's result; returns an error text, "" on success.
    virtual std::string Decode(std::span<const std::uint8_t> body) = 0;
    virtual void DropResult() = 0;

    bool OnStart(std::int64_t expectedLength) override;
    bool OnReceiveData(std::span<const std::uint8_t> bytes) override;
    bool OnComplete(long responseCode) override;
    void OnAbort() override;

private:
    std::size_t maxBody_;
    std::vector<std::uint8_t> body_;
};

// The most pixels a picture may announce for a small local file of it to be decoded on the
// main thread when it is sent (see WebSystem): about half a millisecond of decoding, so a
// warm start's cached thumbnails end in the frame that asks for them while the web system's
// per-frame budget lasts. A larger picture, or a body whose size cannot be read from its
// header, is decoded on the I/O thread.
inline constexpr std::uint64_t kMainThreadDecodeMaxPixels = 256 * 256;

// Decodes a PNG or JPEG body (see DecodeImage).
class DownloadHandlerTexture : public DecodingDownloadHandler {
public:
    DownloadHandlerTexture() : DecodingDownloadHandler(kMaxTextureBodyBytes) {}

    // Main thread, once done: the decoded texture; null before, and when the request failed.
    std::shared_ptr<Texture2D> texture() const;

protected:
    std::string Decode(std::span<const std::uint8_t> body) override;
    void DropResult() override { texture_.reset(); }
    bool CheapOnMainThread() const override { return true; }
    bool CheapOnMainThreadFor(std::span<const std::uint8_t> body) const override;

private:
    std::shared_ptr<Texture2D> texture_;
};

// Parses a glTF binary body into an asset bundle (see AssetBundle::LoadFromMemory).
class DownloadHandlerAssetBundle : public DecodingDownloadHandler {
public:
    DownloadHandlerAssetBundle() : DecodingDownloadHandler(kMaxAssetBundleBodyBytes) {}

    // Main thread, once done: the bundle; null before, and when the request failed.
    std::shared_ptr<AssetBundle> assetBundle() const;

protected:
    std::string Decode(std::span<const std::uint8_t> body) override;
    void DropResult() override { bundle_.reset(); }

private:
    std::shared_ptr<AssetBundle> bundle_;
};

}  // namespace engine
