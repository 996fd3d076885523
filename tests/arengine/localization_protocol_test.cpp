/*
 * Checks the two ends of a localization upload: the encoding and decoding of request bodies and
 * answers, and the scaling of camera frames to the grey picture that goes up. The protocol tests
 * encode a value, decode it again and compare, then feed the decoders damaged or out-of-range
 * input and look for part of the expected reason. The picture tests compare the scaler's output
 * with means worked out here pixel by pixel, on patterns built so that a wrong row or a skipped
 * pixel shows. The tests share no state and can run in any order.
 */
#include "arengine/localization_protocol.h"

#include <gtest/gtest.h>

using namespace vistrel;

TEST(LocalizationProtocol, RequestBodyRoundTrips) {
    LocalizationRequest r;
    // Needs more than 32 bits (about 1.2e12 against 4.3e9), so a timestamp narrowed on the way
    // would not come back equal.
    r.timestampNs = 1234567890123ull;
    r.width = 640;
    r.height = 360;
    r.intrinsics = {500, 501, 320, 180};
    r.devicePose.position = {1, 2, 3};
    r.devicePose.rotation = glm::normalize(engine::Quaternion(0.8f, 0.2f, -0.4f, 0.1f));
    // The length is given because the bytes are binary: 2 marker bytes, 12 of text with its spaces
    // and 2 marker bytes make 16, without the terminating zero.
    r.jpeg = std::string("\xff\xd8 jpeg bytes \xff\xd9", 16);
    const std::string body = EncodeLocalizationRequestBody(r);
    auto back = DecodeLocalizationRequestBody(body);
    ASSERT_TRUE(back) << back.Error();
    EXPECT_EQ(back.Value().timestampNs, r.timestampNs);
    EXPECT_EQ(back.Value().intrinsics, r.intrinsics);
    EXPECT_EQ(back.Value().jpeg, r.jpeg);
    // The z is 3 here and -3.0 in the body, so encoder and decoder must both turn the sign; if
    // only one did, -3 would come back.
    EXPECT_NEAR(back.Value().devicePose.position.z, 3, 1e-6);
    EXPECT_NEAR(back.Value().devicePose.rotation.y, r.devicePose.rotation.y, 1e-6);
    // Right-handed on the wire.
    EXPECT_NE(body.find("\"position\":[1.0,2.0,-3.0]"), std::string::npos) << body;

    // In order: nothing at all, the tag without a length, a body cut 12 bytes into its metadata (4
    // of tag and 4 of length come first), and an otherwise whole body under a wrong tag.
    for (const std::string& bad : {std::string(), std::string("HVLQ"), body.substr(0, 20), std::string("XXXX") + body.substr(4)})
        EXPECT_FALSE(DecodeLocalizationRequestBody(bad));
}

// A body around metadata written by hand, as a client that is not ours may send it.
std::string BodyWithMetadata(const std::string& meta) {
    std::string body("HVLQ");
    // The metadata's length follows the tag as four bytes, lowest first: 300 (0x12c) goes out as
    // 2c 01 00 00. The picture has no length of its own; it is what remains after the metadata.
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((meta.size() >> (8 * i)) & 0xff));
    return body + meta + "\xff\xd8 jpeg \xff\xd9";
}

// Numbers a plain conversion would cut or overflow (undefined for a float beyond the range)
// are refused with the field's name.
TEST(LocalizationProtocol, RequestNumbersOutOfTheirRangeAreRefused) {
    // The numbers are passed as JSON text, so that values no C++ integer holds, such as 1e300 or
    // 2.5 for a width, reach the decoder as written.
    const auto meta = [](const std::string& version, const std::string& timestamp, const std::string& width,
                         const std::string& tracking) {
        return R"({"version":)" + version + R"(,"timestamp":)" + timestamp + R"(,"width":)" + width +
               R"(,"height":36,"intrinsics":{"fx":75,"fy":75,"cx":48,"cy":36},)" +
               R"("devicePose":{"position":[0,1.6,0],"rotation":[0,0,0,1]},"tracking":)" + tracking + "}";
    };
    // The unchanged metadata must decode first; otherwise the refusals below could come from a
    // mistake in the template and not from the one number each case alters.
    ASSERT_TRUE(DecodeLocalizationRequestBody(BodyWithMetadata(meta("1", "5", "96", "2"))));
    // Each case alters one field of the accepted metadata. The width 4294967392 is 2^32 + 96: cut
    // to 32 bits it would become the valid 96, so it has to be checked before it is narrowed.
    // Likewise 2.5 would be cut to 2, and a timestamp of -1 would wrap to a huge unsigned value.
    const struct {
        std::string metadata;
        const char* reason;
    } cases[] = {
        {meta("192233720368547758080000", "5", "96", "2"), "unsupported request version 1.92233720368547"},
        {meta("2", "5", "96", "2"), "unsupported request version 2"},
        {meta("1", "-1", "96", "2"), "\"timestamp\" must be an integer"},
        {meta("1", "1e300", "96", "2"), "\"timestamp\" must be an integer"},
        {meta("1", "5", "1e30", "2"), "\"width\" must be an integer"},
        {meta("1", "5", "2.5", "2"), "\"width\" must be an integer"},
        {meta("1", "5", "4294967392", "2"), "\"width\" must be an integer"},
        {meta("1", "5", "96", "-1e30"), "\"tracking\" must be an integer"},
    };
    for (const auto& c : cases) {
        auto r = DecodeLocalizationRequestBody(BodyWithMetadata(c.metadata));
        // Stops the test if the body was accepted, since the next line reads the error, which only
        // a refused result has.
        ASSERT_FALSE(r) << c.metadata;
        EXPECT_NE(r.Error().find(c.reason), std::string::npos) << c.metadata << " -> " << r.Error();
    }
}

TEST(LocalizationProtocol, AnswersDecodeOrSayWhatIsWrong) {
    LocalizationAnswer a;
    a.status = VastaTrackerLocalizationStatus::Found;
    a.timestampNs = 42;
    a.blocks.push_back({"b1", "Hall", "1700000000", {{0, 1, 4}, engine::IdentityRotation()}});
    // A quarter is exact in binary, which is why the duration can be compared with EXPECT_EQ below
    // while the position gets a tolerance.
    a.calculationDuration = 0.25;
    auto back = DecodeLocalizationAnswer(EncodeLocalizationAnswer(a));
    ASSERT_TRUE(back) << back.Error();
    EXPECT_EQ(back.Value().status, VastaTrackerLocalizationStatus::Found);
    ASSERT_EQ(back.Value().blocks.size(), 1u);
    EXPECT_EQ(back.Value().blocks[0].name, "Hall");
    EXPECT_NEAR(back.Value().blocks[0].cameraFromBlock.position.z, 4, 1e-6);
    EXPECT_EQ(back.Value().calculationDuration, 0.25);

    // Each answer is paired with a piece of the reason it must give. The order of checks matters
    // in places: an answer with status Found, no blocks and a bad timestamp must be refused for
    // the timestamp, so that is looked at before the missing blocks. For the large rotation, 2e19
    // squared is 4e38, past a float's 3.4e38, so the length (about 2.8e19) has to be computed in a
    // wider type. The distance limit holds for negative coordinates too, as -3e38 shows.
    const std::pair<const char*, const char*> bad[] = {
        {"not json", "malformed answer"},
        {"[]", "not a JSON object"},
        {"{}", "malformed answer"},
        {R"({"status":"Maybe"})", "unknown status \"Maybe\""},
        {R"({"status":"Found","blocks":[{"id":"x","pose":{"position":[1,2],"rotation":[0,0,0,1]}}]})", "position[3]"},
        {R"({"status":"Found","blocks":[{"id":"x","pose":{"position":[1,2,3],"rotation":[0,0,0,0]}}]})", "unit quaternion"},
        // Each component fits a float, their squares do not: once normalised to (0,0,0,0).
        {R"({"status":"Found","blocks":[{"id":"x","pose":{"position":[1,2,3],"rotation":[2e19,2e19,0,1]}}]})",
         "not a unit quaternion (length 2.8"},
        {R"({"status":"Found","blocks":[{"id":"x","pose":{"position":[1,2,3],"rotation":[0,0,0,1e-4]}}]})", "unit quaternion"},
        {R"({"status":"Found","blocks":[{"id":"x","pose":{"position":[1e30,2,3],"rotation":[0,0,0,1]}}]})",
         "more than 10000 m from the camera"},
        {R"({"status":"Found","blocks":[{"id":"x","pose":{"position":[1,-3e38,3],"rotation":[0,0,0,1]}}]})", "more than 10000 m"},
        {R"({"status":"Found","blocks":[{"id":"x","pose":{"position":[1,2,1e39],"rotation":[0,0,0,1]}}]})", "more than 10000 m"},
        {R"({"status":"Found","blocks":[{"id":"x","pose":{"position":[1,2,"3"],"rotation":[0,0,0,1]}}]})", "must be numbers"},
        {R"({"status":"Found","blocks":[]})", "Found names no block"},
        {R"({"status":"Found"})", "Found names no block"},
        {R"({"status":"Found","timestamp":1e30})", "\"timestamp\" must be an integer"},
        {R"({"status":"Found","timestamp":-5})", "\"timestamp\" must be an integer"},
    };
    for (const auto& [text, reason] : bad) {
        auto r = DecodeLocalizationAnswer(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.Error().find(reason), std::string::npos) << text << " -> " << r.Error();
    }
}

// The two queries differ in the body alone, with the same key, secret and time, so a signature
// that left the body out would make them equal. The secret may sign the query but must not appear
// in it.
TEST(LocalizationProtocol, SignatureCoversTheBody) {
    const std::string q1 = SignLocalizationQuery("app", "key", "secret", 1000, "body-1");
    const std::string q2 = SignLocalizationQuery("app", "key", "secret", 1000, "body-2");
    EXPECT_NE(q1, q2);
    EXPECT_EQ(q1.find("secret"), std::string::npos);
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

#include "arengine/frame_upload.h"

#include <algorithm>
#include <cmath>
#include <memory>

TEST(FrameUpload, HalvingAveragesEachTwoByTwoAndOddSizesFitTheLongSide) {
    const int w = 26, h = 6;  // not a multiple of eight: the word loop and its tail both run
    std::vector<std::uint8_t> src(w * h);
    // The extra 101 per row sets rows apart: the pixel below differs by 26 * 37 + 101 = 1063,
    // which is 39 modulo 256. The first block is 0, 37, 39 and 76, with a sum of 152 and a mean of
    // 38.
    for (int i = 0; i < w * h; ++i) src[i] = static_cast<std::uint8_t>((i * 37 + (i / w) * 101) & 0xff);
    GreyImage out;
    DownscaleLuma(src.data(), w, h, w / 2, h / 2, out);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const int sum = src[2 * y * w + 2 * x] + src[2 * y * w + 2 * x + 1] + src[(2 * y + 1) * w + 2 * x] +
                            src[(2 * y + 1) * w + 2 * x + 1];
            // The tolerance of one level leaves the rounding open: a mean of 2.5 may come out as 2
            // or 3.
            EXPECT_NEAR(out.pixels[y * (w / 2) + x], sum / 4.0, 1.0) << x << "," << y;
        }
    int fw = 0, fh = 0;
    FitLongSide(1280, 720, 640, fw, fh);
    EXPECT_EQ(std::make_pair(fw, fh), std::make_pair(640, 360));
    // In a portrait frame the height is the long side: 640 / 1000 scales the width of 480 to
    // 307.2, which becomes 307.
    FitLongSide(480, 1000, 640, fw, fh);
    EXPECT_EQ(std::make_pair(fw, fh), std::make_pair(307, 640));
    FitLongSide(320, 240, 640, fw, fh);
    EXPECT_EQ(std::make_pair(fw, fh), std::make_pair(320, 240)) << "never enlarged";
}

namespace {
// A wall of grey squares with fine ripples, as the synthetic walks have: detail a careless
// downscale would alias.
std::vector<std::uint8_t> RippledWall(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Both coordinates are divided by 40 before hashing, so a whole 40 x 40 square shares
            // one grey level. The products may wrap, which is well defined for unsigned numbers.
            const unsigned hash = (unsigned(x) / 40u) * 73856093u ^ (unsigned(y) / 40u) * 19349663u;
            const int fine = static_cast<int>(25 * std::sin(x * 0.3) * std::cos(y * 0.23));
            // The base runs from 40 to 209 and the ripple adds at most 25 either way, so values
            // stay within 15 to 234 and the clamp does not flatten the pattern.
            px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(std::clamp(40 + int(hash % 170) + fine, 0, 255));
        }
    return px;
}

// The exact mean of the source area one destination pixel covers (fractional edges weighted).
double AreaMean(const std::vector<std::uint8_t>& src, int w, int h, int dw, int dh, int x, int y) {
    // Source pixels per destination pixel, usually fractional: 1000 to 640 gives 1.5625, so
    // destination column 1 covers 1.5625 to 3.125 and takes source columns 1, 2 and 3 with weights
    // 0.4375, 1 and 0.125.
    const double sx = double(w) / dw, sy = double(h) / dh;
    const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
    double sum = 0, area = 0;
    // The upper bounds are held to the picture's size because rounding may put the last edge just
    // above it, and the ceiling would then step one pixel past the end.
    for (int yy = int(y0); yy < std::min(h, int(std::ceil(y1))); ++yy)
        for (int xx = int(x0); xx < std::min(w, int(std::ceil(x1))); ++xx) {
            const double cover = (std::min<double>(xx + 1, x1) - std::max<double>(xx, x0)) *
                                 (std::min<double>(yy + 1, y1) - std::max<double>(yy, y0));
            sum += cover * src[static_cast<std::size_t>(yy) * w + xx];
            area += cover;
        }
    return sum / area;
}
}  // namespace

// The camera sizes that go up scaled: the picture is each covered area's mean within a
// few levels everywhere, and within a fraction of a level on average.
TEST(FrameUpload, DownscaledPictureIsTheAreaMeanOfTheFrame) {
    // The first two sizes divide evenly, by 2 and by 3, and get the strict limits below; the
    // others have fractional ratios, different in x and y for the last two.
    struct Case { int w, h, dw, dh; } cases[] = {{1280, 720, 640, 360}, {1920, 1080, 640, 360}, {640, 480, 427, 320},
                                                 {1000, 751, 640, 481}, {33, 17, 8, 5}};
    for (const Case& c : cases) {
        const auto src = RippledWall(c.w, c.h);
        GreyImage out;
        DownscaleLuma(src.data(), c.w, c.h, c.dw, c.dh, out);
        ASSERT_EQ(out.width, c.dw);
        ASSERT_EQ(out.height, c.dh);
        // The sizes are asserted before the loop, which indexes the pixels by them.
        ASSERT_EQ(out.pixels.size(), std::size_t(c.dw) * c.dh);
        double worst = 0, total = 0;
        int far = 0;  // pixels more than 8 levels off: only along the squares' sharp edges
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                const double d = std::abs(out.pixels[std::size_t(y) * c.dw + x] - AreaMean(src, c.w, c.h, c.dw, c.dh, x, y));
                worst = std::max(worst, d);
                total += d;
                far += d > 8;
            }
        const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.dw) + "x" +
                                 std::to_string(c.dh);
        const double pixels = double(c.dw) * c.dh;
        if (c.w % c.dw == 0 && c.h % c.dh == 0) {
            EXPECT_LE(worst, 1.0) << name;  // whole blocks: their mean, rounded either way
            EXPECT_LE(total / pixels, 0.75) << name;
        } else {
            // The worst pixel is not limited here, only the mean error and the share of far
            // pixels. For 33 x 17 to 8 x 5 that share allows 0.8 of 40 pixels, so none at all; the
            // wall there lies within a single square and has no sharp edge.
            EXPECT_LE(total / pixels, 2.0) << name;
            EXPECT_LE(far / pixels, 0.02) << name;
        }
    }
}

// The glasses camera's YUV_420_888 frames (planar, luminance first) go up as their
// luminance: strong colour changes nothing, and a frame of odd size (whose block holds
// W x H / 2 x 3 bytes, less than full chroma planes) still goes. JPEG frames and buffers
// shorter than the frame's pixels are refused rather than read past their end.
TEST(FrameUpload, UploadLumaTakesTheLuminanceOfGreyAndYuvFramesAndRefusesShortOnes) {
    const int w = 1281, h = 721;
    const auto luma = RippledWall(w, h);
    // The division comes before the multiplication, so the odd pixel is dropped: 923601 / 2 * 3 is
    // 1385400 bytes. Chroma planes rounded up to 641 x 361 would need 1386403, so a size check
    // that asks for full planes would refuse this frame.
    const std::size_t yuvBytes = std::size_t(w) * h / 2 * 3;
    auto grey = std::make_shared<Buffer>(luma.size());
    grey->copyFromByteArray(luma.data(), luma.size());
    std::vector<std::uint8_t> yuv(yuvBytes);
    std::copy(luma.begin(), luma.end(), yuv.begin());
    // The colour bytes vary strongly on purpose: if any of them were read as luminance, the two
    // pictures compared below would differ.
    for (std::size_t i = luma.size(); i < yuv.size(); ++i) yuv[i] = static_cast<std::uint8_t>(i * 7);
    auto colour = std::make_shared<Buffer>(yuv.size());
    colour->copyFromByteArray(yuv.data(), yuv.size());

    GreyImage fromGrey, fromYuv;
    std::string error;
    ASSERT_TRUE(UploadLuma(Image(grey, PixelFormat::Gray, w, h), 640, fromGrey, error)) << error;
    ASSERT_TRUE(UploadLuma(Image(colour, PixelFormat::I420, w, h), 640, fromYuv, error)) << error;
    EXPECT_EQ(fromGrey.width, 640);
    EXPECT_EQ(fromGrey.height, 360);
    EXPECT_EQ(fromYuv.pixels, fromGrey.pixels);

    // One byte short is the tightest case: a check that is off by one would let it through and
    // read past the end.
    auto shortBuffer = std::make_shared<Buffer>(luma.size() - 1);
    shortBuffer->copyFromByteArray(luma.data(), luma.size() - 1);
    EXPECT_FALSE(UploadLuma(Image(shortBuffer, PixelFormat::Gray, w, h), 640, fromGrey, error));
    EXPECT_NE(error.find("shorter"), std::string::npos) << error;
    // This buffer is long enough for the grey pixels, so the refusal must come from the format and
    // not from the length.
    EXPECT_FALSE(UploadLuma(Image(colour, PixelFormat::Jpeg, w, h), 640, fromGrey, error));
    EXPECT_NE(error.find("decoded"), std::string::npos) << error;
    EXPECT_FALSE(UploadLuma(Image(nullptr, PixelFormat::Gray, w, h), 640, fromGrey, error));
}
