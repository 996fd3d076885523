/*
 * Encodes a picture in memory as PNG through libpng, into a vector of the caller's. Encode checks
 * the picture, points a table of rows at its samples and owns the libpng structs; Write makes the
 * libpng calls in the order the library needs and turns its errors into a returned text. The
 * samples are not copied here: libpng reorders channels and bytes as it writes.
 */
#include "pngenc/pngenc.h"

#include <png.h>
#include <zlib.h>

#include <bit>
#include <csetjmp>
#include <cstddef>

namespace pngenc {

namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A null flush function would make libpng use its own, which expects a FILE as the io pointer and
// not a vector.
void Ignore(png_structp) {}

struct Format {
    int colorType;
    int channels;
    bool bgr;
};

Format FormatOf(Layout layout) {
    switch (layout) {
        case Layout::Grey: return {PNG_COLOR_TYPE_GRAY, 1, false};
        case Layout::GreyAlpha: return {PNG_COLOR_TYPE_GRAY_ALPHA, 2, false};
        case Layout::Rgb: return {PNG_COLOR_TYPE_RGB, 3, false};
        case Layout::Rgba: return {PNG_COLOR_TYPE_RGB_ALPHA, 4, false};
        case Layout::Bgra: return {PNG_COLOR_TYPE_RGB_ALPHA, 4, true};
    }
    return {PNG_COLOR_TYPE_RGB_ALPHA, 4, false};
}

// Kept apart from Encode so that no local of the caller lives across setjmp.
std::string Write(png_structp png, png_infop info, const Picture& p, std::vector<std::uint8_t>& out,
                  Compression compression, std::vector<png_bytep>& rows) {
    // A libpng error in any call below jumps back here. What must outlive the jump belongs to
    // Encode, which frees it.
    if (setjmp(png_jmpbuf(png))) return "libpng could not encode the picture";
    const Format f = FormatOf(p.layout);
    png_set_write_fn(png, &out, Append, Ignore);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), p.sixteenBit ? 16 : 8, f.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!p.sixteenBit) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (compression == Compression::Fast) {
        png_set_compression_level(png, Z_BEST_SPEED);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    }
    png_write_info(png, info);
    if (f.bgr) png_set_bgr(png);
    // PNG stores 16-bit samples high byte first. Like the BGR order, this is set after the header
    // is written and before any row.
    if (p.sixteenBit && std::endian::native == std::endian::little) png_set_swap(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return {};
}

}  // namespace

std::string Encode(const Picture& p, std::vector<std::uint8_t>& out, Compression compression) {
    out.clear();
    if (p.width <= 0 || p.height <= 0) return "an empty picture";
    if (p.samples == nullptr) return "no samples";
    // Bytes per row: 100 pixels of 16-bit Rgb take 100 * 3 * 2 = 600.
    const std::size_t stride =
        std::size_t(p.width) * std::size_t(FormatOf(p.layout).channels) * (p.sixteenBit ? 2 : 1);
    std::vector<png_bytep> rows(static_cast<std::size_t>(p.height));
    const auto* base = static_cast<const std::uint8_t*>(p.samples);
    // With bottomUp and a height of 3, row 0 of the file is row 2 in memory.
    for (int y = 0; y < p.height; ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(base + stride * std::size_t(p.bottomUp ? p.height - 1 - y : y));

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return "cannot start libpng";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "cannot start libpng";
    }
    std::string error = Write(png, info, p, out, compression, rows);
    png_destroy_write_struct(&png, &info);
    // Drops the bytes written before the failure.
    if (!error.empty()) out.clear();
    return error;
}

}  // namespace pngenc
