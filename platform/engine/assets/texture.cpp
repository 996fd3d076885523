/*
 * Turns PNG and JPEG bytes into RGBA8 textures and reads image sizes from headers alone.
 * DecodeImage picks a decoder by signature; the decoder reads the header, checks the sides and
 * then the pixel budget, and only then allocates and decodes. The finished buffer moves through
 * Success into a Texture2D, while problems come back as text through Failure. ReadImageSize
 * applies the same side limit but takes no pixel budget.
 */
#include "engine/assets/texture.h"

#include <cstring>
#include <new>

#include <fmt/format.h>
#include <png.h>
#include <turbojpeg.h>

namespace engine {

Texture2D::Texture2D(int width, int height, std::vector<std::uint8_t> rgba) {
    // The sides are tested before the multiplication, so a negative value never reaches the size_t
    // casts. A 2x3 image needs exactly 2 * 3 * 4 = 24 bytes; on any mismatch the members keep
    // their defaults, 0x0 with no pixels.
    const bool sized = width > 0 && height > 0 && width <= kMaxTextureSize && height <= kMaxTextureSize &&
                       rgba.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (sized) {
        width_ = width;
        height_ = height;
        pixels_ = std::move(rgba);
    }
}

std::array<std::uint8_t, 4> Texture2D::GetPixel(int x, int y) const {
    // An empty or released texture has width 0, so every x fails this test and the null or empty
    // buffer is never indexed.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
    // Four bytes per pixel, rows packed: in a texture 4 wide, pixel (1, 2) starts at byte (2 * 4 +
    // 1) * 4 = 36.
    const std::uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void Texture2D::ReleasePixels() {
    // The temporary takes the buffer and frees it at the end of the statement; clear() would leave
    // the capacity allocated.
    std::vector<std::uint8_t>().swap(pixels_);
    // The size must drop to zero along with the pixels, because GetPixel checks its bounds against
    // these fields alone.
    width_ = 0;
    height_ = 0;
    released_ = true;
}

namespace {

bool IsPng(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The length test comes first so that memcmp never reads past a short input.
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

bool IsJpeg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

std::string TooLarge(unsigned long w, unsigned long h) {
    return fmt::format("image too large: {}x{} (at most {} pixels per side)", w, h, kMaxTextureSize);
}

std::string OverBudget(unsigned long w, unsigned long h, std::size_t maxPixels) {
    return fmt::format("image too large: {}x{} is more than the {} pixels allowed", w, h, maxPixels);
}

bool Exceeds(unsigned long w, unsigned long h, std::size_t maxPixels) {
    // Both decoders reject sides over kMaxTextureSize before calling this, so the product is at
    // most 16384 * 16384 and cannot wrap. A picture exactly at the budget passes.
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) > maxPixels;
}

std::string NoMemory(unsigned long w, unsigned long h) { return fmt::format("not enough memory for a {}x{} image", w, h); }

ImageDecodeResult Failure(std::string text) { return {nullptr, std::move(text)}; }

// The decoders size px to w * h * 4, as the Texture2D constructor requires; any other size would
// yield an empty texture that still counts as success.
ImageDecodeResult Success(int w, int h, std::vector<std::uint8_t> px, std::string name) {
    auto texture = std::make_shared<Texture2D>(w, h, std::move(px));
    texture->SetName(std::move(name));
    return {std::move(texture), {}};
}

// libpng's simplified API: it handles every colour type, bit depth, palette and
// transparency chunk, and reports errors as text instead of longjmp-ing through us.
ImageDecodeResult DecodePng(std::span<const std::uint8_t> bytes, std::string name, std::size_t maxPixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng expects a zeroed struct with the version set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        std::string why = image.message;
        png_image_free(&image);
        return Failure("invalid PNG image: " + why);
    }
    const png_uint_32 w = image.width, h = image.height;
    if (w > static_cast<png_uint_32>(kMaxTextureSize) || h > static_cast<png_uint_32>(kMaxTextureSize)) {
        png_image_free(&image);
        return Failure(TooLarge(w, h));
    }
    if (Exceeds(w, h, maxPixels)) {
        png_image_free(&image);
        return Failure(OverBudget(w, h, maxPixels));
    }
    // Has to be set before PNG_IMAGE_SIZE, which derives the byte count from the format: a 10x10
    // image takes 400 bytes as RGBA.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> px;
    // Caught here rather than in DecodeImage so that the reader's state is freed and the message
    // can give the dimensions.
    try {
        px.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return Failure(NoMemory(w, h));
    }
    // finish_read frees the reader's state whether it succeeds or fails.
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        return Failure("invalid PNG image: " + why);
    }
    png_image_free(&image);
    return Success(static_cast<int>(w), static_cast<int>(h), std::move(px), std::move(name));
}

ImageDecodeResult DecodeJpeg(std::span<const std::uint8_t> bytes, std::string name, std::size_t maxPixels) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return Failure(std::string("invalid JPEG image: ") + tjGetErrorStr2(nullptr));
    // Destroys the decompressor on each return below, after the returned error text has been
    // copied out of the handle.
    struct Closer {
        tjhandle h;
        ~Closer() { tjDestroy(h); }
    } closer{tj};

    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    const auto size = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(tj, bytes.data(), size, &w, &h, &subsampling, &colorspace) != 0)
        return Failure(std::string("invalid JPEG image: ") + tjGetErrorStr2(tj));
    // Rejects negative sizes before the casts to unsigned long below, which would turn them into
    // huge numbers.
    if (w <= 0 || h <= 0) return Failure("invalid JPEG image: no picture size");
    if (w > kMaxTextureSize || h > kMaxTextureSize) return Failure(TooLarge(static_cast<unsigned long>(w), static_cast<unsigned long>(h)));
    if (Exceeds(static_cast<unsigned long>(w), static_cast<unsigned long>(h), maxPixels))
        return Failure(OverBudget(static_cast<unsigned long>(w), static_cast<unsigned long>(h), maxPixels));
    std::vector<std::uint8_t> px;
    try {
        px.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    } catch (const std::bad_alloc&) {
        return Failure(NoMemory(static_cast<unsigned long>(w), static_cast<unsigned long>(h)));
    }
    // Warnings (premature end of data, corrupt segments) stop the decode: the library
    // would otherwise fill the missing part with grey and call it a success.
    const int flags = TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    // Pitch 0 means tightly packed rows of w * 4 bytes, the layout Texture2D expects.
    if (tjDecompress2(tj, bytes.data(), size, px.data(), w, 0, h, TJPF_RGBA, flags) != 0)
        return Failure(std::string("invalid JPEG image: ") + tjGetErrorStr2(tj));
    return Success(w, h, std::move(px), std::move(name));
}

}  // namespace

ImageDecodeResult DecodeImage(std::span<const std::uint8_t> bytes, std::string name, std::size_t maxPixels) {
    // Catches allocation failures outside the decoders' own pixel buffers, such as those for the
    // texture object or a message.
    try {
        if (IsPng(bytes)) return DecodePng(bytes, std::move(name), maxPixels);
        if (IsJpeg(bytes)) return DecodeJpeg(bytes, std::move(name), maxPixels);
        return Failure("not a PNG or JPEG image");
    } catch (const std::bad_alloc&) {
        return Failure("not enough memory to decode the image");
    }
}

std::optional<ImageSize> ReadImageSize(std::span<const std::uint8_t> bytes) {
    if (IsPng(bytes)) {
        // The first chunk after the 8-byte signature must be IHDR: length, type, then the
        // width and height as big-endian 32-bit numbers.
        if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
        // Each byte is widened before shifting, so a high first byte cannot overflow int. Bytes 0,
        // 0, 1, 0 give 256.
        auto be32 = [&](size_t at) {
            return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                   (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
        };
        // Width starts at 8 signature + 4 length + 4 type = 16 and height at 20, hence the 24
        // bytes required above.
        const std::uint32_t w = be32(16), h = be32(20);
        // Compared while still unsigned, so a value beyond the range of int is refused before the
        // narrowing casts.
        if (w == 0 || h == 0 || w > static_cast<std::uint32_t>(kMaxTextureSize) ||
            h > static_cast<std::uint32_t>(kMaxTextureSize))
            return std::nullopt;
        return ImageSize{static_cast<int>(w), static_cast<int>(h)};
    }
    if (IsJpeg(bytes)) {
        tjhandle tj = tjInitDecompress();
        if (!tj) return std::nullopt;
        int w = 0, h = 0, subsampling = 0, colorspace = 0;
        const bool read = tjDecompressHeader3(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h,
                                              &subsampling, &colorspace) == 0;
        // The results are already in locals, so destroying the handle here covers both returns
        // below.
        tjDestroy(tj);
        if (!read || w <= 0 || h <= 0 || w > kMaxTextureSize || h > kMaxTextureSize) return std::nullopt;
        return ImageSize{w, h};
    }
    return std::nullopt;
}

}  // namespace engine
