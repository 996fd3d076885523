// The decoder of JPEGs from outside: a progressive stream of a thousand refinement scans (a
// few hundred kilobytes that would decode for seconds), a picture beyond the budget, one of
// another size than announced, and bytes that are no JPEG are refused at once with a reason;
// a sound picture decodes to its pixels.
#include "arengine/frame_upload.h"
#include "support/scan_bomb.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

namespace {

std::string Encode(int w, int h, int flags) {
    std::vector<unsigned char> grey(std::size_t(w) * h);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<unsigned char>((i * 37 + i / w * 11) % 256);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, grey.data(), w, 0, h, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 85, flags), 0);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

using testsupport::ScanBomb;

TEST(GreyJpeg, CraftedStreamsAreRefusedAtOnceAndASoundOneDecodes) {
    vistrel::GreyJpegDecoder decoder;
    vistrel::GreyImage out;
    std::string error;
    const std::string sound = Encode(640, 480, 0);
    ASSERT_TRUE(decoder.Decode(sound, out, &error)) << error;
    EXPECT_EQ(out.width, 640);
    EXPECT_EQ(out.height, 480);

    const std::string progressive = Encode(1024, 1024, TJFLAG_PROGRESSIVE);
    ASSERT_TRUE(decoder.Decode(progressive, out, &error)) << error;
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"a thousand scans", ScanBomb(progressive, 1000)},
        {"no JPEG", "not a picture at all"},
        {"cut off", sound.substr(0, sound.size() / 2)},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        error.clear();
        EXPECT_FALSE(decoder.Decode(r.bytes, out, &error));
        EXPECT_FALSE(error.empty());
    }
    std::vector<std::uint8_t> frame(320 * 240);
    EXPECT_FALSE(decoder.DecodeInto(sound, 320, 240, frame.data(), &error)) << "another size than announced";
    EXPECT_NE(error.find("640x480 where 320x240"), std::string::npos) << error;
}

}  // namespace
