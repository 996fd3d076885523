// Image decoding, textures, text assets and asset unloading.
#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/log.h"
#include "image_files.h"
#include "support/temp_dir.h"


#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using assetstest::Bytes;
using engine::DecodeImage;

// The largest difference in a single channel, alpha included. For {200, 180, 100, 255} against
// {198, 181, 100, 255} it is 2.
int MaxChannelDiff(std::array<std::uint8_t, 4> a, std::array<std::uint8_t, 4> b) {
    int d = 0;
    for (int i = 0; i < 4; ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

TEST(DecodeImage, PngRgbaComesBackExactlyWithTopRowFirst) {
    const int w = 37, h = 23;  // odd sizes: no row padding hides in the layout
    const Bytes px = assetstest::PatternRgba(w, h);
    auto result = DecodeImage(assetstest::EncodePng(px, w, h, pngenc::Layout::Rgba), "pattern");
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result.error, "");
    const auto& t = *result.texture;
    EXPECT_EQ(t.name(), "pattern");
    EXPECT_EQ(t.width(), w);
    EXPECT_EQ(t.height(), h);
    ASSERT_EQ(t.pixels().size(), px.size());
    // Comparing in storage order checks the row order as well: the pattern's green channel is y,
    // so a flipped picture would not match.
    EXPECT_TRUE(std::equal(px.begin(), px.end(), t.pixels().begin()));
    // From the pattern's formula: r = 5, g = 7, b = 5 + 7 and a = 255 - 5.
    EXPECT_EQ(t.GetPixel(5, 7), (std::array<std::uint8_t, 4>{5, 7, 12, 250}));
    // Outside the picture the answer is transparent black. Column w, taken as a plain offset into
    // the buffer, would land on the first pixel of the next row and give {0, 1, 1, 255} instead.
    EXPECT_EQ(t.GetPixel(w, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(t.GetPixel(0, -1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

// Every PNG colour layout comes out as RGBA8.
TEST(DecodeImage, PngLayoutsBecomeRgba) {
    struct Case {
        const char* what;
        pngenc::Layout format;
        int channels;
        bool sixteenBit;
        std::array<std::uint8_t, 4> samples;  // the pixel written (first `channels` used)
        std::array<std::uint8_t, 4> expected;
    };
    // Grey is repeated into the three colours, and a layout without alpha gets 255. The BGRA
    // samples are listed blue first, so 30, 20, 10 has to come back as 10, 20, 30. The 16-bit case
    // stores 65535 for 255 and must be reduced to 255 again.
    const Case cases[] = {
        {"grey", pngenc::Layout::Grey, 1, false, {90, 0, 0, 0}, {90, 90, 90, 255}},
        {"grey+alpha", pngenc::Layout::GreyAlpha, 2, false, {90, 40, 0, 0}, {90, 90, 90, 40}},
        {"rgb", pngenc::Layout::Rgb, 3, false, {10, 20, 30, 0}, {10, 20, 30, 255}},
        {"bgra", pngenc::Layout::Bgra, 4, false, {30, 20, 10, 77}, {10, 20, 30, 77}},
        {"16-bit rgb", pngenc::Layout::Rgb, 3, true, {255, 0, 255, 0}, {255, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int w = 4, h = 3;
        Bytes px;
        // Appends the same pixel w * h times, using just the channels the layout has: 12 bytes for
        // grey, 36 for RGB.
        for (int i = 0; i < w * h; ++i) px.insert(px.end(), c.samples.begin(), c.samples.begin() + c.channels);
        auto result = DecodeImage(assetstest::EncodePng(px, w, h, c.format, c.sixteenBit));
        ASSERT_TRUE(result) << result.error;
        EXPECT_EQ(result.texture->width(), w);
        EXPECT_EQ(result.texture->height(), h);
        // The bottom right pixel is the last one, so a conversion that stopped short of the full
        // picture would show here.
        EXPECT_EQ(result.texture->GetPixel(3, 2), c.expected);
    }
}

TEST(DecodeImage, JpegBaselineAndProgressiveDecodeCloseToTheSource) {
    const int w = 40, h = 24;
    // Flat quadrants: lossy coding keeps flat colours within a few steps.
    Bytes rgb(static_cast<size_t>(w * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[static_cast<size_t>((y * w + x) * 3)];
            // Red changes from left to right and green from top to bottom, so the four quadrants
            // have different colours. A mirrored picture or swapped channels would miss the
            // expected values by far more than the tolerance.
            p[0] = x < w / 2 ? 200 : 20;
            p[1] = y < h / 2 ? 180 : 60;
            p[2] = 100;
        }
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        auto result = DecodeImage(assetstest::EncodeJpeg(rgb, w, h, progressive));
        ASSERT_TRUE(result) << result.error;
        const auto& t = *result.texture;
        EXPECT_EQ(t.width(), w);
        EXPECT_EQ(t.height(), h);
        // The points lie 4 pixels in from the edges, inside 8 x 8 coding blocks of a single
        // colour. The colour borders at x = 20 and y = 12 fall in other blocks, so their ringing
        // does not reach these points.
        EXPECT_LE(MaxChannelDiff(t.GetPixel(4, 4), {200, 180, 100, 255}), 4);        // top left
        EXPECT_LE(MaxChannelDiff(t.GetPixel(w - 4, 4), {20, 180, 100, 255}), 4);     // top right
        EXPECT_LE(MaxChannelDiff(t.GetPixel(4, h - 4), {200, 60, 100, 255}), 4);     // bottom left
        // JPEG has no alpha, so this value is filled in by the decoder and must be exact, unlike
        // the colours.
        EXPECT_EQ(t.GetPixel(4, 4)[3], 255);
    }
}

TEST(DecodeImage, SamplePicturesDecode) {
    for (const char* file : {"plaza_1.png", "plaza_2.jpg", "atrium.jpg", "archive.png", "debug_lab.png"}) {
        SCOPED_TRACE(file);
        auto result = DecodeImage(assetstest::ReadFile(assetstest::SamplePack() / "Pictures" / file));
        ASSERT_TRUE(result) << result.error;
        EXPECT_EQ(result.texture->width(), 96);
        EXPECT_EQ(result.texture->height(), 64);
        // 24576 bytes for PNG and JPEG alike, since both come out with four channels whatever the
        // file stored.
        EXPECT_EQ(result.texture->pixels().size(), size_t{96 * 64 * 4});
    }
}

TEST(DecodeImage, BadBytesGiveReadableErrors) {
    const Bytes png = assetstest::EncodePng(assetstest::PatternRgba(32, 32), 32, 32, pngenc::Layout::Rgba);
    Bytes rgb = assetstest::PatternRgba(32, 32);
    // Reads the first 3072 bytes of the RGBA pattern as RGB. The colours no longer mean anything,
    // but the picture is varied enough to give the JPEG some real data to damage.
    rgb.resize(32 * 32 * 3);
    const Bytes jpeg = assetstest::EncodeJpeg(rgb, 32, 32);
    Bytes pngBadCrc = png;
    // The XOR with a nonzero value is sure to change the byte, so the chunk no longer agrees with
    // its stored checksum.
    pngBadCrc[png.size() / 2] ^= 0x5A;  // inside the compressed data
    // A stray marker in the middle of the entropy-coded data, after the scan header.
    Bytes jpegCorrupt = jpeg;
    size_t scan = 0;
    // Finds the start-of-scan marker, FF DA, and keeps the last match. Inside coded data an FF
    // byte is followed by a stuffed 00 or a restart marker, so this pair cannot turn up there by
    // chance.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) scan = i;
    ASSERT_GT(scan, 0u);
    // Halfway between the scan header and the end of the file, so the headers stay intact and the
    // decoder fails in the middle of the picture.
    const size_t middle = scan + (jpeg.size() - scan) / 2;
    jpegCorrupt[middle] = 0xFF;
    jpegCorrupt[middle + 1] = 0xC4;

    struct Case {
        const char* what;
        Bytes bytes;
        std::string errorStart;
    };
    // The opening bytes decide the kind of error. Three bytes of a JPEG or the 8-byte PNG
    // signature are enough to be taken as that format, and from there on the error must name it.
    // Anything else, the empty input included, gets the general message.
    const Case cases[] = {
        {"empty", {}, "not a PNG or JPEG image"},
        {"text", assetstest::AsBytes("<html>not found</html>"), "not a PNG or JPEG image"},
        {"gif", assetstest::AsBytes("GIF89a\x01\x00\x01\x00"), "not a PNG or JPEG image"},
        {"png signature only", Bytes(png.begin(), png.begin() + 8), "invalid PNG image: "},
        {"png cut in its header", Bytes(png.begin(), png.begin() + 20), "invalid PNG image: "},
        {"png cut in its data", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2)), "invalid PNG image: "},
        {"png with a damaged chunk", pngBadCrc, "invalid PNG image: "},
        {"jpeg marker only", Bytes(jpeg.begin(), jpeg.begin() + 3), "invalid JPEG image: "},
        {"jpeg cut in its header", Bytes(jpeg.begin(), jpeg.begin() + 100), "invalid JPEG image: "},
        {"jpeg cut in its data", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 3 / 4)), "invalid JPEG image: "},
        {"jpeg with damaged data", jpegCorrupt, "invalid JPEG image: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = DecodeImage(c.bytes);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.texture, nullptr);
        EXPECT_EQ(result.error.rfind(c.errorStart, 0), 0u) << result.error;
        // Just the prefixes that end in a space promise a reason after them. The general message
        // is complete as it stands.
        if (c.errorStart.back() == ' ') {
            EXPECT_GT(result.error.size(), c.errorStart.size()) << "no reason given";
        }
    }
}

// A cut file is refused, or, when the cut only drops what follows the last pixel row (a
// PNG's closing chunks), decodes to exactly the full picture: a damaged image never passes
// as a good one. A JPEG needs its end marker, so every cut is refused.
TEST(DecodeImage, EveryTruncationIsRefusedOrLosesNothing) {
    const Bytes png = assetstest::EncodePng(assetstest::PatternRgba(16, 16), 16, 16, pngenc::Layout::Rgba);
    Bytes rgb = assetstest::PatternRgba(16, 16);
    rgb.resize(16 * 16 * 3);
    const Bytes jpeg = assetstest::EncodeJpeg(rgb, 16, 16);
    struct Case {
        const char* what;
        const Bytes* file;
        // Whether some cuts may still decode: true for PNG, whose end holds no pixels, false for
        // JPEG.
        bool tailMayGo;
    };
    for (const Case& c : {Case{"png", &png, true}, Case{"jpeg", &jpeg, false}}) {
        SCOPED_TRACE(c.what);
        auto full = DecodeImage(*c.file);
        ASSERT_TRUE(full) << full.error;
        size_t decoded = 0;
        // Tries each length from 0 up to one byte short of the full file.
        for (size_t n = 0; n < c.file->size(); ++n) {
            // A stored copy of exactly n bytes, so a read past the end is a read past the block.
            const Bytes cut(c.file->begin(), c.file->begin() + static_cast<long>(n));
            auto result = DecodeImage(cut);
            if (!result) {
                EXPECT_FALSE(result.error.empty());
                continue;
            }
            ++decoded;
            EXPECT_TRUE(c.tailMayGo) << "a cut of " << n << " bytes decoded";
            // A second guard on top of the pixel comparison: no file cut to half its size or less
            // may count as complete.
            EXPECT_GT(n, c.file->size() / 2) << "a cut of " << n << " bytes decoded";
            EXPECT_TRUE(std::ranges::equal(result.texture->pixels(), full.texture->pixels())) << n;
        }
        // Keeps the tolerance for lost endings small. A PNG's closing IEND chunk takes 12 bytes,
        // which allows 12 such cuts, and the bound leaves room for a few more at the end of the
        // last data chunk.
        EXPECT_LT(decoded, size_t{32});
    }
}

TEST(DecodeImage, OversizedImagesAreRefusedBeforeDecoding) {
    const int wide = engine::kMaxTextureSize + 1;
    // One row of 16385 grey samples takes the width over the limit. The JPEG below is one pixel
    // wide and 16385 tall, so the height is tested as well.
    const Bytes png = assetstest::EncodePng(Bytes(static_cast<size_t>(wide), 0), wide, 1, pngenc::Layout::Grey);
    const Bytes jpeg = assetstest::EncodeJpeg(Bytes(static_cast<size_t>(wide) * 3, 0), 1, wide);
    auto p = DecodeImage(png);
    EXPECT_FALSE(p);
    EXPECT_EQ(p.error, "image too large: 16385x1 (at most 16384 pixels per side)");
    auto j = DecodeImage(jpeg);
    EXPECT_FALSE(j);
    EXPECT_EQ(j.error, "image too large: 1x16385 (at most 16384 pixels per side)");
    // The bound itself is allowed.
    const int edge = engine::kMaxTextureSize;
    auto ok = DecodeImage(assetstest::EncodePng(Bytes(static_cast<size_t>(edge), 9), edge, 1, pngenc::Layout::Grey));
    ASSERT_TRUE(ok) << ok.error;
    EXPECT_EQ(ok.texture->width(), edge);
}

TEST(Texture2D, ConstructorRefusesMismatchedPixels) {
    engine::Texture2D good(2, 1, Bytes(8, 1));
    EXPECT_EQ(good.width(), 2);
    // 2 x 2 pixels need 16 bytes and 8 are given. The texture becomes an empty 0 x 0 one instead
    // of keeping a size its data cannot fill, so GetPixel has no bytes to overrun.
    engine::Texture2D shortData(2, 2, Bytes(8, 1));
    EXPECT_EQ(shortData.width(), 0);
    EXPECT_EQ(shortData.height(), 0);
    EXPECT_TRUE(shortData.pixels().empty());
    // A negative width must not be stored either, even when there is no pixel data to disagree
    // with it.
    engine::Texture2D negative(-1, 4, Bytes{});
    EXPECT_EQ(negative.width(), 0);
}

TEST(Resources, UnloadAssetReleasesTexturePixelsForEveryHolder) {
    auto result = DecodeImage(assetstest::EncodePng(assetstest::PatternRgba(8, 8), 8, 8, pngenc::Layout::Rgba), "t");
    ASSERT_TRUE(result);
    // A second owner of the same texture. Unloading empties the object itself and not just the
    // pointer passed in, so this holder must see the change too.
    std::shared_ptr<engine::Texture2D> other = result.texture;
    engine::Resources::UnloadAsset(result.texture);
    for (const auto& t : {result.texture, other}) {
        EXPECT_EQ(t->width(), 0);
        EXPECT_EQ(t->height(), 0);
        EXPECT_TRUE(t->pixels().empty());
        EXPECT_TRUE(t->isReleased());
        EXPECT_EQ(t->GetPixel(0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
        // The name is kept, so a released texture can still be identified in messages.
        EXPECT_EQ(t->name(), "t");
    }
    engine::Resources::UnloadAsset(other);  // twice: harmless
    engine::Resources::UnloadAsset(nullptr);
    EXPECT_TRUE(other->isReleased());
}

TEST(Resources, UnloadAssetClearsTextAndRefusesNonAssets) {
    auto text = std::make_shared<engine::TextAsset>("{\"a\":1}", "Config");
    EXPECT_EQ(text->name(), "Config");
    EXPECT_EQ(text->text(), "{\"a\":1}");
    EXPECT_EQ(text->bytes().size(), 7u);
    EXPECT_EQ(text->bytes()[0], '{');
    engine::Resources::UnloadAsset(text);
    EXPECT_EQ(text->text(), "");

    auto sink = std::make_shared<engine::CaptureSink>();
    engine::Log::AddSink(sink);
    // An engine object that is not an asset type. Unloading has to refuse it with an error that
    // gives its name, set below, and leave it alone: it lives on the stack.
    struct NotAnAsset : engine::Object {};
    NotAnAsset plain;
    plain.SetName("plain");
    engine::Resources::UnloadAsset(&plain);
    engine::Log::RemoveSink(sink);
    EXPECT_TRUE(sink->Contains(engine::LogLevel::Error, "Resources.UnloadAsset: not an asset that can be unloaded: plain"));
}

}  // namespace
