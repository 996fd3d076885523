#include "arengine/localization_protocol.h"

#include <gtest/gtest.h>

using namespace vistrel;

TEST(LocalizationProtocol, RequestBodyRoundTrips) {
    LocalizationRequest r;
    r.timestampNs = 1234567890123ull;
    r.width = 640;
    r.height = 360;
    r.intrinsics = {500, 501, 320, 180};
    r.devicePose.position = {1, 2, 3};
    r.devicePose.rotation = glm::normalize(engine::Quaternion(0.8f, 0.2f, -0.4f, 0.1f));
    r.jpeg = std::string("\xff\xd8 jpeg bytes \xff\xd9", 16);
    const std::string body = EncodeLocalizationRequestBody(r);
    auto back = DecodeLocalizationRequestBody(body);
    ASSERT_TRUE(back) << back.Error();
    EXPECT_EQ(back.Value().timestampNs, r.timestampNs);
    EXPECT_EQ(back.Value().intrinsics, r.intrinsics);
    EXPECT_EQ(back.Value().jpeg, r.jpeg);
    EXPECT_NEAR(back.Value().devicePose.position.z, 3, 1e-6);
    EXPECT_NEAR(back.Value().devicePose.rotation.y, r.devicePose.rotation.y, 1e-6);
    // Right-handed on the wire.
    EXPECT_NE(body.find("\"position\":[1.0,2.0,-3.0]"), std::string::npos) << body;

    for (const std::string& bad : {std::string(), std::string("HVLQ"), body.substr(0, 20), std::string("XXXX") + body.substr(4)})
        EXPECT_FALSE(DecodeLocalizationRequestBody(bad));
}

// A body around metadata written by hand, as a client that is not ours may send it.
std::string BodyWithMetadata(const std::string& meta) {
    std::string body("HVLQ");
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((meta.size() >> (8 * i)) & 0xff));
    return body + meta + "\xff\xd8 jpeg \xff\xd9";
}

// Numbers a plain conversion would cut or overflow (undefined for a float beyond the range)
// are refused with the field's name.
TEST(LocalizationProtocol, RequestNumbersOutOfTheirRangeAreRefused) {
    const auto meta = [](const std::string& version, const std::string& timestamp, const std::string& width,
                         const std::string& tracking) {
        return R"({"version":)" + version + R"(,"timestamp":)" + timestamp + R"(,"width":)" + width +
               R"(,"height":36,"intrinsics":{"fx":75,"fy":75,"cx":48,"cy":36},)" +
               R"("devicePose":{"position":[0,1.6,0],"rotation":[0,0,0,1]},"tracking":)" + tracking + "}";
    };
    ASSERT_TRUE(DecodeLocalizationRequestBody(BodyWithMetadata(meta("1", "5", "96", "2"))));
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
        ASSERT_FALSE(r) << c.metadata;
        EXPECT_NE(r.Error().find(c.reason), std::string::npos) << c.metadata << " -> " << r.Error();
    }
}

TEST(LocalizationProtocol, AnswersDecodeOrSayWhatIsWrong) {
    LocalizationAnswer a;
    a.status = VastaTrackerLocalizationStatus::Found;
    a.timestampNs = 42;
    a.blocks.push_back({"b1", "Hall", "1700000000", {{0, 1, 4}, engine::IdentityRotation()}});
    a.calculationDuration = 0.25;
    auto back = DecodeLocalizationAnswer(EncodeLocalizationAnswer(a));
    ASSERT_TRUE(back) << back.Error();
    EXPECT_EQ(back.Value().status, VastaTrackerLocalizationStatus::Found);
    ASSERT_EQ(back.Value().blocks.size(), 1u);
    EXPECT_EQ(back.Value().blocks[0].name, "Hall");
    EXPECT_NEAR(back.Value().blocks[0].cameraFromBlock.position.z, 4, 1e-6);
    EXPECT_EQ(back.Value().calculationDuration, 0.25);

    const std::pair<const char*, const char*> bad[] = {
        {"not json", "malformed answer"},
        {"[]", "not a JSON object"},
        {"{}", "malformed answer"},
        {R"({"status":"Maybe"})", "unknown status \"Maybe\""},
        {R"({"status":"Found","blocks":[{"id":"x","pose":{"position":[1,2],"rotation":[0,0,0,1]}}]})", "position[3]"},
        {R"({"status":"Found","blocks":[{"id":"x","pose":{"position":[1,2,3],"rotation":[0,0,0,0]}}]})", "unit quaternion"},
        {R"({"status":"Found","timestamp":1e30})", "\"timestamp\" must be an integer"},
        {R"({"status":"Found","timestamp":-5})", "\"timestamp\" must be an integer"},
    };
    for (const auto& [text, reason] : bad) {
        auto r = DecodeLocalizationAnswer(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.Error().find(reason), std::string::npos) << text << " -> " << r.Error();
    }
}

TEST(LocalizationProtocol, SignatureCoversTheBody) {
    const std::string q1 = SignLocalizationQuery("app", "key", "secret", 1000, "body-1");
    const std::string q2 = SignLocalizationQuery("app", "key", "secret", 1000, "body-2");
    EXPECT_NE(q1, q2);
    EXPECT_EQ(q1.find("secret"), std::string::npos);
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

#include "arengine/frame_upload.h"

TEST(FrameUpload, HalvingAveragesEachTwoByTwoAndOddSizesFitTheLongSide) {
    const int w = 26, h = 6;  // not a multiple of eight: the word loop and its tail both run
    std::vector<std::uint8_t> src(w * h);
    for (int i = 0; i < w * h; ++i) src[i] = static_cast<std::uint8_t>((i * 37 + (i / w) * 101) & 0xff);
    GreyImage out;
    DownscaleLuma(src.data(), w, h, w / 2, h / 2, out);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const int sum = src[2 * y * w + 2 * x] + src[2 * y * w + 2 * x + 1] + src[(2 * y + 1) * w + 2 * x] +
                            src[(2 * y + 1) * w + 2 * x + 1];
            EXPECT_NEAR(out.pixels[y * (w / 2) + x], sum / 4.0, 1.0) << x << "," << y;
        }
    int fw = 0, fh = 0;
    FitLongSide(1280, 720, 640, fw, fh);
    EXPECT_EQ(std::make_pair(fw, fh), std::make_pair(640, 360));
    FitLongSide(480, 1000, 640, fw, fh);
    EXPECT_EQ(std::make_pair(fw, fh), std::make_pair(307, 640));
    FitLongSide(320, 240, 640, fw, fh);
    EXPECT_EQ(std::make_pair(fw, fh), std::make_pair(320, 240)) << "never enlarged";
}
