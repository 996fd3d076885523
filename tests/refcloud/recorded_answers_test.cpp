// The recorded-answers double of the localization service: it answers a frame only when the
// frame is the recorded one (its capture time and its picture), over the sample pack's walks,
// which share their capture times from place to place.
#include "arengine/frame_upload.h"
#include "arengine/recording.h"
#include "refcloud/localizer.h"
#include "refcloud/ref_cloud.h"
#include "support/localization_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using refcloud::RecordedAnswersLocalizer;
using Status = vistrel::VastaTrackerLocalizationStatus;

const fs::path kPlaces = HALVANE_SOURCE_DIR "/assets/SamplePlaces/Places";
const char* const kLabels[] = {"plaza", "atrium", "archive"};

fs::path Walk(const std::string& place, const std::string& walk) { return kPlaces / place / "walks" / (walk + ".hvrec"); }

std::unique_ptr<vistrel::RecordingReader> Open(const fs::path& path) {
    auto r = vistrel::RecordingReader::Open(path);
    EXPECT_TRUE(r) << r.Error();
    return r ? std::move(r).Value() : nullptr;
}

vistrel::GreyImage Picture(const vistrel::RecordingReader& r, std::size_t index) {
    std::string jpeg;
    EXPECT_TRUE(r.ReadData(index, jpeg).HasValue());
    vistrel::GreyImage grey;
    EXPECT_TRUE(vistrel::DecodeGreyJpeg(jpeg, grey));
    return grey;
}

// Frame `index` of `r` as the viewer sends it: grey, at most 640 pixels long, JPEG at 85.
vistrel::LocalizationRequest Sent(const vistrel::RecordingReader& r, std::size_t index) {
    const vistrel::GreyImage grey = Picture(r, index);
    vistrel::LocalizationRequest q;
    int w = 0, h = 0;
    vistrel::FitLongSide(grey.width, grey.height, 640, w, h);
    vistrel::GreyImage scaled;
    vistrel::DownscaleLuma(grey.pixels.data(), grey.width, grey.height, w, h, scaled);
    vistrel::JpegEncoder encoder(85);
    EXPECT_TRUE(encoder.EncodeGrey(scaled.pixels.data(), w, h, q.jpeg));
    q.width = w;
    q.height = h;
    q.timestampNs = r.info(index).timestampNs;
    q.devicePose = r.info(index).devicePose;
    return q;
}

std::map<std::string, std::vector<fs::path>> PackRecordings() {
    std::map<std::string, std::vector<fs::path>> out;
    for (const char* label : kLabels) out[label] = {Walk(label, "near"), Walk(label, "far")};
    return out;
}

// The threshold sits between what the trip up changes in a frame and what tells two frames
// apart: every frame of every sample walk, sent as the viewer sends it, is near its own
// fingerprint, and far from its walk's neighbours and from the other places' frames of the
// same capture time.
TEST(RecordedAnswers, TheSamePictureThresholdSeparatesAFrameFromItsNeighboursAndOtherWalks) {
    double worstSame = 0, nearestOther = 255;
    for (const char* label : kLabels)
        for (const char* walk : {"near", "far"}) {
            const auto r = Open(Walk(label, walk));
            ASSERT_TRUE(r);
            std::vector<RecordedAnswersLocalizer::Fingerprint> recorded;
            for (std::size_t i = 0; i < r->frameCount(); ++i) {
                const auto p = Picture(*r, i);
                recorded.push_back(RecordedAnswersLocalizer::FingerprintOf(p.pixels.data(), p.width, p.height));
            }
            for (std::size_t i = 0; i < r->frameCount(); ++i) {
                vistrel::GreyImage sent;
                ASSERT_TRUE(vistrel::DecodeGreyJpeg(Sent(*r, i).jpeg, sent));
                const auto f = RecordedAnswersLocalizer::FingerprintOf(sent.pixels.data(), sent.width, sent.height);
                worstSame = std::max(worstSame, RecordedAnswersLocalizer::Distance(f, recorded[i]));
                for (std::size_t j : {i - 1, i + 1})
                    if (j < r->frameCount()) nearestOther = std::min(nearestOther, RecordedAnswersLocalizer::Distance(f, recorded[j]));
                for (const char* other : kLabels) {
                    if (std::string(other) == label) continue;
                    const auto o = Open(Walk(other, walk));
                    const auto p = Picture(*o, i);
                    nearestOther = std::min(nearestOther, RecordedAnswersLocalizer::Distance(
                                                              f, RecordedAnswersLocalizer::FingerprintOf(p.pixels.data(), p.width, p.height)));
                }
            }
        }
    RecordProperty("worstSame", std::to_string(worstSame));
    RecordProperty("nearestOther", std::to_string(nearestOther));
    EXPECT_LT(worstSame * 2, RecordedAnswersLocalizer::kSamePictureLevels) << "nearest other " << nearestOther;
    EXPECT_GT(nearestOther, RecordedAnswersLocalizer::kSamePictureLevels * 1.5) << "worst same " << worstSame;
}

// What the double answers, and why it does not.
TEST(RecordedAnswers, AFrameIsAnsweredOnlyWhenItIsTheRecordedFrame) {
    RecordedAnswersLocalizer localizer(PackRecordings());
    const auto plazaFar = Open(Walk("plaza", "far"));
    const auto plazaNear = Open(Walk("plaza", "near"));
    const auto atriumFar = Open(Walk("atrium", "far"));
    ASSERT_TRUE(plazaFar && plazaNear && atriumFar);
    // A recorded frame with an answer, to be sure the cases below are refused for their reason.
    std::size_t found = 0;
    while (found < plazaFar->frameCount() &&
           (!plazaFar->info(found).answer || plazaFar->info(found).answer->find("\"Found\"") == std::string::npos))
        ++found;
    ASSERT_LT(found + 1, plazaFar->frameCount()) << "the plaza's far walk has a found frame";

    auto at = [](vistrel::LocalizationRequest q, std::uint64_t ts) {
        q.timestampNs = ts;
        return q;
    };
    const std::uint64_t ts = plazaFar->info(found).timestampNs;
    struct Case {
        const char* name;
        std::string place;
        vistrel::LocalizationRequest request;
        Status status;
        std::string reason;  // part of the error message; empty when found
    } cases[] = {
        {"the recorded frame", "plaza", Sent(*plazaFar, found), Status::Found, ""},
        {"its capture time 0.5 ms off", "plaza", at(Sent(*plazaFar, found), ts + 500'000), Status::Found, ""},
        {"the atrium's frame of the same capture time", "plaza", at(Sent(*atriumFar, found), ts), Status::NotFound,
         "the picture is not the recorded frame at this capture time (far.hvrec frame"},
        {"the next frame's picture at this time", "plaza", at(Sent(*plazaFar, found + 1), ts), Status::NotFound,
         "the picture is not the recorded frame"},
        {"a capture time no walk has", "plaza", at(Sent(*plazaFar, found), ts + 7'000'000), Status::NotFound,
         "no recorded frame at this capture time"},
        {"the near walk's frame at its own time", "plaza", Sent(*plazaNear, 3), Status::NotFound, ""},
        {"a place without recordings", "debug-lab", Sent(*plazaFar, found), Status::NotFound, "no recordings for this place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = localizer.Localize(c.place, c.request);
        EXPECT_EQ(a.timestampNs, c.request.timestampNs);
        if (std::string(c.name) == "the near walk's frame at its own time") {
            // Answered with what was recorded for it, whatever that was.
            const auto recorded = vistrel::DecodeLocalizationAnswer(plazaNear->info(3).answer.value_or(""));
            ASSERT_TRUE(recorded);
            EXPECT_EQ(a.status, recorded.Value().status) << a.errorMessage;
            continue;
        }
        EXPECT_EQ(a.status, c.status) << a.errorMessage;
        if (c.reason.empty()) {
            const auto recorded = vistrel::DecodeLocalizationAnswer(*plazaFar->info(found).answer);
            ASSERT_TRUE(recorded);
            ASSERT_EQ(a.blocks.size(), recorded.Value().blocks.size());
            EXPECT_EQ(a.blocks[0].id, recorded.Value().blocks[0].id);
        } else {
            EXPECT_NE(a.errorMessage.find(c.reason), std::string::npos) << a.errorMessage;
            EXPECT_TRUE(a.blocks.empty());
        }
    }
}

// The same walk listed twice for a place: a frame fits both, and neither is guessed at.
TEST(RecordedAnswers, AFrameThatFitsTwoRecordingsIsNotAnswered) {
    testsupport::TempDir dir;
    fs::copy_file(Walk("plaza", "far"), dir.path() / "copy.hvrec");
    RecordedAnswersLocalizer localizer({{"plaza", {Walk("plaza", "far"), dir.path() / "copy.hvrec"}}});
    const auto r = Open(Walk("plaza", "far"));
    const auto a = localizer.Localize("plaza", Sent(*r, 4));
    EXPECT_EQ(a.status, Status::NotFound);
    EXPECT_NE(a.errorMessage.find("the frame fits 2 recorded frames at this capture time (far.hvrec and copy.hvrec)"),
              std::string::npos)
        << a.errorMessage;
}

// Answers every frame with one fixed refusal, to tell its answers from the recorded ones.
class RefusingLocalizer : public refcloud::Localizer {
public:
    vistrel::LocalizationAnswer Localize(const std::string&, const vistrel::LocalizationRequest& request) override {
        vistrel::LocalizationAnswer a;
        a.status = Status::UnknownError;
        a.timestampNs = request.timestampNs;
        a.errorMessage = "refused by the stand-in";
        return a;
    }
};

// The cloud reads the pack's recorded answers once; handing it another localizer and then
// none again serves the recorded answers as before, over HTTPS as a viewer sends.
TEST(RecordedAnswers, TheCloudServesThemAgainAfterAnotherLocalizer) {
    refcloud::Options options;
    options.packDir = fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces";
    refcloud::RefCloud cloud(options);
    refcloud::PlaceCredentials plaza;
    for (const auto& p : cloud.Places())
        if (p.label == "plaza") plaza = p;
    const auto walk = Open(Walk("plaza", "far"));
    ASSERT_TRUE(walk);
    std::size_t found = 0;
    while (found < walk->frameCount() &&
           (!walk->info(found).answer || walk->info(found).answer->find("\"Found\"") == std::string::npos))
        ++found;
    ASSERT_LT(found, walk->frameCount());
    vistrel::LocalizationRequest sent = Sent(*walk, found);
    sent.intrinsics = walk->header().intrinsics;
    const std::string body = vistrel::EncodeLocalizationRequestBody(sent);
    const auto recorded = vistrel::DecodeLocalizationAnswer(*walk->info(found).answer);
    ASSERT_TRUE(recorded);
    ASSERT_FALSE(recorded.Value().blocks.empty());

    // Each post on its own connection: the place's request interval holds per connection.
    auto post = [&] {
        testsupport::LocalizationClient client(cloud, plaza);
        const auto reply = client.Post(body);
        EXPECT_EQ(reply.status, 200) << reply.error << reply.body;
        return vistrel::DecodeLocalizationAnswer(reply.body);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto first = post();
        ASSERT_TRUE(first);
        EXPECT_EQ(first.Value().status, Status::Found) << first.Value().errorMessage;
        ASSERT_EQ(first.Value().blocks.size(), recorded.Value().blocks.size());
        EXPECT_EQ(first.Value().blocks[0].id, recorded.Value().blocks[0].id);
        EXPECT_EQ(first.Value().blocks[0].cameraFromBlock.position, recorded.Value().blocks[0].cameraFromBlock.position);

        cloud.SetLocalizer(std::make_shared<RefusingLocalizer>());
        const auto refused = post();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused.Value().status, Status::UnknownError);
        EXPECT_EQ(refused.Value().errorMessage, "refused by the stand-in");
        cloud.SetLocalizer(nullptr);
    }
}

TEST(RecordedAnswers, AWalkRecordedAtAnotherPlaceIsRefusedNamingBothPlaces) {
    try {
        RecordedAnswersLocalizer localizer({{"plaza", {Walk("plaza", "near"), Walk("atrium", "far")}}});
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("atrium/walks/far.hvrec was recorded at the place \"atrium\", not at \"plaza\""),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
