// The PNG encoder, read back with libpng's own reader.
#include "pngenc/pngenc.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The result of reading a file back. When ok is false, error holds libpng's message; otherwise
// rgba holds four bytes a pixel, the top row first.
struct Decoded {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    Bytes rgba;
};

Decoded DecodeRgba(const Bytes& file) {
    Decoded d;
    png_image image;
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        d.error = image.message;
        return d;
    }
    // Set between the two read calls: it makes libpng convert whatever the file stores to 8-bit
    // RGBA, so one comparison serves all layouts. PNG_IMAGE_SIZE depends on it as well, giving 60
    // bytes for a 5 x 3 picture.
    image.format = PNG_FORMAT_RGBA;
    d.width = static_cast<int>(image.width);
    d.height = static_cast<int>(image.height);
    d.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. No background is passed because the alpha
    // channel is kept.
    d.ok = png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr) != 0;
    if (!d.ok) d.error = image.message;
    return d;
}

// A 5 x 3 RGBA picture whose every pixel differs: r = x, g = y, b = 10 x + y, a = 200 + x.
Bytes Pattern() {
    // A row takes 5 * 4 = 20 bytes. The last pixel, x = 4 and y = 2, is 4, 2, 42, 204, so swapped
    // channels, rows or columns all change the result.
    Bytes px;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            px.insert(px.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(10 * x + y), std::uint8_t(200 + x)});
    return px;
}

TEST(PngEncode, BothCompressionsKeepEveryPixelAndBottomUpRowsComeOutTopFirst) {
    const Bytes top = Pattern();
    Bytes bottomUp;  // the same picture with its rows in GL's order
    // Appends the 20-byte rows from the last to the first: bytes 40 to 59, then 20 to 39, then 0
    // to 19.
    for (int y = 2; y >= 0; --y) bottomUp.insert(bottomUp.end(), top.begin() + y * 20, top.begin() + (y + 1) * 20);
    struct Case {
        const char* what;
        const Bytes* samples;
        bool bottomUp;
        pngenc::Compression compression;
    };
    const Case cases[] = {
        {"top first, default", &top, false, pngenc::Compression::Default},
        {"top first, fast", &top, false, pngenc::Compression::Fast},
        {"bottom up, fast (a screenshot)", &bottomUp, true, pngenc::Compression::Fast},
        {"bottom up, default", &bottomUp, true, pngenc::Compression::Default},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file;
        // An empty string means success; a refusal returns its reason instead.
        ASSERT_EQ(pngenc::Encode({c.samples->data(), 5, 3, pngenc::Layout::Rgba, false, c.bottomUp}, file, c.compression),
                  "");
        const Decoded d = DecodeRgba(file);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.width, 5);
        EXPECT_EQ(d.height, 3);
        // All four cases must give the top-first picture, whichever order the samples came in and
        // whichever compression was used.
        EXPECT_EQ(d.rgba, top);
    }
}

TEST(PngEncode, SixteenBitSamplesAreWrittenInTheFilesByteOrder) {
    // 0x0102 and 0xFEFF differ in their high bytes, which the reader's 8-bit result keeps:
    // samples written in the wrong byte order would come back as 0x02 and 0xFF.
    const std::vector<std::uint16_t> grey = {0x0102, 0xFEFF};
    Bytes file;
    ASSERT_EQ(pngenc::Encode({grey.data(), 2, 1, pngenc::Layout::Grey, true}, file), "");
    ASSERT_GT(file.size(), 25u);
    // The 8-byte signature, the chunk's length and type and the picture's width and height, 4
    // bytes each, take up 24 bytes, so the bit depth comes next and the colour type follows at 25.
    EXPECT_EQ(file[24], 16) << "the header's bit depth";
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
    image.format = PNG_FORMAT_LINEAR_Y;  // 16-bit samples as stored
    std::vector<std::uint16_t> back(2);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(back, grey);
}

// Reads each one-pixel file twice over: the colour type straight from the header, to see that the
// layout was stored as such and not widened, and then the decoded pixel. Grey comes back as three
// equal channels, and a layout without alpha as 255.
TEST(PngEncode, BgraIsStoredAsRgbaAndGreyLayoutsKeepTheirChannels) {
    struct Case {
        const char* what;
        pngenc::Layout layout;
        Bytes pixel;
        std::array<std::uint8_t, 4> rgba;
        int colourType;  // the file header's
    };
    const Case cases[] = {
        {"grey", pngenc::Layout::Grey, {90}, {90, 90, 90, 255}, 0},
        {"grey and alpha", pngenc::Layout::GreyAlpha, {90, 40}, {90, 90, 90, 40}, 4},
        {"rgb", pngenc::Layout::Rgb, {10, 20, 30}, {10, 20, 30, 255}, 2},
        {"bgra", pngenc::Layout::Bgra, {30, 20, 10, 77}, {10, 20, 30, 77}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file;
        ASSERT_EQ(pngenc::Encode({c.pixel.data(), 1, 1, c.layout}, file), "");
        // Guards the header access in the next line.
        ASSERT_GT(file.size(), 26u);
        EXPECT_EQ(file[25], c.colourType);
        const Decoded d = DecodeRgba(file);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.rgba, Bytes(c.rgba.begin(), c.rgba.end()));
    }
}

TEST(PngEncode, AnEmptyPictureIsRefusedWithAReason) {
    const Bytes one(4, 0);
    // Filled beforehand to show that a refused call empties the output instead of leaving it as it
    // was.
    Bytes file = {1, 2, 3};
    EXPECT_EQ(pngenc::Encode({one.data(), 0, 1}, file), "an empty picture");
    EXPECT_TRUE(file.empty()) << "no bytes of an earlier picture stay";
    // Sizes are signed, so a negative one must be caught before it is used to work out a length.
    EXPECT_EQ(pngenc::Encode({one.data(), 1, -3}, file), "an empty picture");
    // The size is valid here, so the missing samples get their own reason.
    EXPECT_EQ(pngenc::Encode({nullptr, 1, 1}, file), "no samples");
}

}  // namespace
