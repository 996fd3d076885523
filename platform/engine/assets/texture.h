#pragma once
// 2D textures and the image decoder behind them.
//
// A texture's pixels are RGBA, 8 bits per channel, rows stored top row first, each row
// `width * 4` bytes with no padding: pixel (0, 0) is the image's top-left corner, the
// first pixel of the file. Texture coordinates of the meshes that use these textures
// follow the same origin (see mesh.h).
//
// Threads: a texture may be made on any thread (download handlers decode on the web
// system's I/O thread) and is handed over whole; from then on it belongs to the main
// thread, like every other engine object.
#include "engine/assets/resources.h"
#include "engine/object.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

// The largest width or height DecodeImage accepts. A file may announce any size in a few
// bytes; this bounds what one image can make us allocate (16384² RGBA is 1 GiB).
inline constexpr int kMaxTextureSize = 16384;
// The most pixels one decode may make when the caller sets no tighter budget.
inline constexpr std::size_t kMaxImagePixels = static_cast<std::size_t>(kMaxTextureSize) * kMaxTextureSize;

class Texture2D final : public Object {
public:
    // `rgba` must hold exactly width * height * 4 bytes (rows top first); otherwise the
    // texture is made empty (0 × 0). Negative or oversized dimensions also give an empty one.
    Texture2D(int width, int height, std::vector<std::uint8_t> rgba);

    int width() const { return width_; }
    int height() const { return height_; }
    // The RGBA8 pixels, rows top first; empty once released.
    std::span<const std::uint8_t> pixels() const { return pixels_; }
    // The pixel at column x, row y counted from the top, as {r, g, b, a}; {0, 0, 0, 0}
    // outside the image (and for a released texture).
    std::array<std::uint8_t, 4> GetPixel(int x, int y) const;
    // Whether Resources::UnloadAsset released the pixels.
    bool isReleased() const { return released_; }

private:
    friend class Resources;
    void ReleasePixels();

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
    bool released_ = false;
};

struct ImageDecodeResult {
    std::shared_ptr<Texture2D> texture;  // null on failure
    std::string error;                   // "" on success
    explicit operator bool() const { return texture != nullptr; }
};

// Decodes a PNG or a JPEG (told apart by their signatures, not by a name or a MIME type)
// into an RGBA8 texture named `name`. Every colour type and bit depth the two formats
// allow comes out as RGBA8 (grey and RGB get an opaque alpha; 16-bit samples are reduced).
// Never throws; on failure the result carries a readable text:
//   "not a PNG or JPEG image"                     neither signature (also for empty input)
//   "invalid PNG image: <libpng's reason>"        corrupt or truncated PNG (a PNG cut
//                                                  only after its last pixel row still
//                                                  decodes whole: nothing is lost)
//   "invalid JPEG image: <libjpeg-turbo's reason>" corrupt or truncated JPEG; a JPEG that
//                                                  decodes only with warnings (truncated
//                                                  data, bad markers) is refused too, so a
//                                                  half-grey picture never passes as good
//   "image too large: WxH (at most 16384 pixels per side)"
//   "image too large: WxH is more than the N pixels allowed"   (maxPixels, from the header,
//                                                  before any pixel is allocated or decoded)
//   "not enough memory for a WxH image"
// Safe on any bytes: malformed input never reads or writes out of bounds. Progressive
// JPEGs with an abusive number of scans are refused (libjpeg-turbo's scan limit).
// Thread-safe: any number of threads may decode at once.
ImageDecodeResult DecodeImage(std::span<const std::uint8_t> bytes, std::string name = {},
                              std::size_t maxPixels = kMaxImagePixels);

struct ImageSize {
    int width = 0;
    int height = 0;
};
// The picture size a PNG or JPEG announces in its header, read without decoding any
// pixels (so it says what decoding would cost); nullopt for anything else, including a
// header too short or too broken to tell. The pixels may still fail to decode.
std::optional<ImageSize> ReadImageSize(std::span<const std::uint8_t> bytes);

}  // namespace engine
