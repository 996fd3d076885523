// The development cloud's localization endpoint with the visual localizer behind it, over
// real HTTPS on loopback.
#include "place_fixture.h"
#include "refcloud/ref_cloud.h"
#include "support/localization_client.h"
#include "visual_localizer.h"

#include <gtest/gtest.h>

namespace {

using namespace place_test;

// The HTTP side of an answer. The status stays 0 unless a reply fills it in.
struct Reply {
    long status = 0;
    std::string body;
};


// One cloud with its localizer serves all tests of the suite, while the credentials are gathered
// anew for each test, since GoogleTest builds a fresh fixture every time.
class VisualService : public testing::Test {
protected:
    static void SetUpTestSuite() {
        refcloud::Options o;
        o.packDir = HALVANE_SOURCE_DIR "/assets/SamplePlaces";
        cloud_ = new refcloud::RefCloud(o);
        auto maps = halvane_place::ReadPackMaps(o.packDir, {"plaza", "archive", "atrium"});
        // The cloud already exists here, so if the maps cannot be read it is left without the
        // visual localizer and TearDownTestSuite still deletes it.
        ASSERT_TRUE(maps) << maps.Error();
        cloud_->SetLocalizer(std::make_shared<halvane_place::VisualLocalizer>(std::move(maps).Value()));
    }
    static void TearDownTestSuite() {
        delete cloud_;
        cloud_ = nullptr;
    }
    // The minimum interval is set to 0 because tests post to the same place in quick succession;
    // the two posts of the signature test would otherwise depend on timing.
    void SetUp() override {
        for (const auto& p : cloud_->Places()) {
            places_[p.label] = p;
            cloud_->SetMinRequestInterval(p.label, 0);
        }
    }

    // Signed with `secret`, which need not be the place's.
    Reply Post(const std::string& body, const refcloud::PlaceCredentials& place, const std::string& secret) {
        // Works on a copy, so the stored credentials keep their true secret.
        refcloud::PlaceCredentials signer = place;
        signer.apiSecret = secret;
        testsupport::LocalizationClient client(*cloud_, signer);
        const auto sent = client.Post(body);
        // Concerns the transport alone: a refusal such as 401 is still a completed exchange with
        // curl code 0.
        EXPECT_EQ(sent.curlCode, 0) << sent.error;
        return {sent.status, sent.body};
    }
    // The regular way in: encodes the request and signs it with the place's own secret. The label
    // must be one the cloud lists, as operator[] would quietly add empty credentials for another.
    Reply Post(const vistrel::LocalizationRequest& r, const std::string& label) {
        return Post(vistrel::EncodeLocalizationRequestBody(r), places_[label], places_[label].apiSecret);
    }

    // Static because SetUpTestSuite runs before any fixture object exists.
    static inline refcloud::RefCloud* cloud_ = nullptr;
    std::map<std::string, refcloud::PlaceCredentials> places_;
};

TEST_F(VisualService, AnswersAFrameWithTheBlockWhereItIs) {
    const auto rec = OpenWalk(Walk("plaza", "far"));
    const std::size_t index = 5;
    const Reply reply = Post(RequestFor(*rec, index), "plaza");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto answer = vistrel::DecodeLocalizationAnswer(reply.body);
    ASSERT_TRUE(answer) << answer.Error();
    ASSERT_EQ(answer.Value().status, vistrel::VastaTrackerLocalizationStatus::Found) << answer.Value().errorMessage;
    ASSERT_EQ(answer.Value().blocks.size(), 1u);
    // The answer must carry the timestamp of the frame it was asked about.
    EXPECT_EQ(answer.Value().timestampNs, rec->info(index).timestampNs);
    // An absent duration counts as 0 and is caught by the same check as a zero one.
    EXPECT_GT(answer.Value().calculationDuration.value_or(0), 0);
    // Placed into the session by the device pose sent with the frame.
    const auto& info = rec->info(index);
    const vistrel::Pose seen = vistrel::Compose(info.devicePose, answer.Value().blocks[0].cameraFromBlock);
    // 15 cm, the tolerance for frames of the far walk.
    EXPECT_LT(glm::length(seen.position - info.groundTruth[0].pose.position), 0.15f);
    EXPECT_EQ(answer.Value().blocks[0].id, info.groundTruth[0].id);
}

// Finding nothing is a regular answer, so the HTTP status is 200 and the outcome stands in the
// body, with a message.
TEST_F(VisualService, FrameOfAnotherPlaceIsNotFound) {
    const auto rec = OpenWalk(Walk("archive", "near"));
    const Reply reply = Post(RequestFor(*rec, 3), "plaza");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto answer = vistrel::DecodeLocalizationAnswer(reply.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer.Value().status, vistrel::VastaTrackerLocalizationStatus::NotFound);
    EXPECT_FALSE(answer.Value().errorMessage.empty());
}

TEST_F(VisualService, UnusableImageIsRefusedWith400) {
    const auto rec = OpenWalk(Walk("plaza", "near"));
    auto request = RequestFor(*rec, 0);
    // Replaced before Post encodes and signs the request, so the signature fits the body and the
    // image is the only thing left to object to.
    request.jpeg = "this is not a JPEG";
    const Reply reply = Post(request, "plaza");
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find("not a JPEG"), std::string::npos) << reply.body;
}

// Varies one thing at a time: first an unknown app id with a secret that exists, then a known app
// id with a wrong secret. Both end in 401, so the body's text is what shows that the second was
// refused over its signature.
TEST_F(VisualService, UnknownAppIdAndBadSignatureAreRefused) {
    const auto rec = OpenWalk(Walk("plaza", "near"));
    const std::string body = vistrel::EncodeLocalizationRequestBody(RequestFor(*rec, 0));
    auto stranger = places_["plaza"];
    stranger.appId = "0000000000000000";
    EXPECT_EQ(Post(body, stranger, stranger.apiSecret).status, 401);
    const Reply badSignature = Post(body, places_["plaza"], "not the secret");
    EXPECT_EQ(badSignature.status, 401);
    EXPECT_NE(badSignature.body.find("signature"), std::string::npos) << badSignature.body;
}

}  // namespace
