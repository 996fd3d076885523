// The AR session's cloud localizer replaying a sample walk against the development cloud
// with visual localization: the block lands where the ground truth has it.
#include "arengine/ar_fixture.h"
#include "engine/web/web_system.h"
#include "place_fixture.h"
#include "refcloud/ref_cloud.h"
#include "visual_localizer.h"

#include <algorithm>

namespace {

using Status = vistrel::VastaTrackerLocalizationStatus;

// Runs the AR session against a RefCloud shared by the whole suite, since reading the maps and
// building the localizer is needed just once. Play connects the session to it, and the answers
// gather in responses_ for the test to wait on.
class LiveAgainstVisualService : public artest::ARTest {
protected:
    static void SetUpTestSuite() {
        refcloud::Options o;
        o.packDir = HALVANE_SOURCE_DIR "/assets/SamplePlaces";
        cloud_ = new refcloud::RefCloud(o);
        auto maps = halvane_place::ReadPackMaps(o.packDir, {"plaza", "archive"});
        ASSERT_TRUE(maps) << maps.Error();
        cloud_->SetLocalizer(std::make_shared<halvane_place::VisualLocalizer>(std::move(maps).Value()));
    }
    static void TearDownTestSuite() {
        delete cloud_;
        cloud_ = nullptr;
    }
    // WebSystem is a singleton, so the CA file that Play sets would otherwise outlast the test.
    void TearDown() override { engine::WebSystem::Get().SetExtraCaFile(""); }

    // Activates the session last, so that the service config, the listener and the recording are
    // in place before it runs. The label picks both the place's credentials and the walk.
    void Play(const std::string& label) {
        engine::WebSystem::Get().SetExtraCaFile(cloud_->CaFile().string());
        cloud_->SetMinRequestInterval(label, 0);
        for (const auto& p : cloud_->Places())
            if (p.label == label) filter_->ServiceConfig = {cloud_->BaseUrl(), p.apiKey, p.apiSecret, p.appId};
        filter_->UseGlobalServiceConfig = false;
        filter_->requestTimeParameters = {20000, 500};
        filter_->LocalizationUpdate.AddListener([this](const vistrel::LocalizationResponse& r) { responses_.push_back(r); });
        PlayRecording(place_test::Walk(label, "far").string());
        session_->SetActive(true);
    }

    static inline refcloud::RefCloud* cloud_ = nullptr;
    std::vector<vistrel::LocalizationResponse> responses_;
};

// The archive's block stands 4 m off the origin, turned 30 degrees: the whole chain of
// poses (device pose sent, camera from block answered, block placed) has to be right.
TEST_F(LiveAgainstVisualService, ArchiveBlockIsPlacedWhereItStands) {
    Play("archive");
    // Answers before the first Found are let pass; the empty check must come first, as back()
    // needs an element.
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return !responses_.empty() && responses_.back().Status == Status::Found; }, 60));
    const auto& found = responses_.back();
    ASSERT_EQ(found.Blocks.size(), 1u);
    const auto rec = place_test::OpenWalk(place_test::Walk("archive", "far"));
    // The expected pose and block id come from the recording's first frame, not from constants
    // here.
    const vistrel::Pose truth = rec->info(0).groundTruth.at(0).pose;
    EXPECT_EQ(found.Blocks[0]->Info.ID, rec->info(0).groundTruth.at(0).id);
    const auto* t = found.Blocks[0]->transform();
    EXPECT_LT(glm::length(t->localPosition() - truth.position), 0.15f);
    // The dot product of two unit quaternions is the cosine of half the angle between them, so 2
    // degrees allows down to cos(1 degree), about 0.99985. The absolute value is needed because q
    // and -q are the same rotation.
    EXPECT_GT(std::fabs(glm::dot(t->localRotation(), truth.rotation)), std::cos(glm::radians(2.0f) / 2));
    const auto& timeline = filter_->Timeline();
    const auto answered = std::find_if(timeline.begin(), timeline.end(), [](const vistrel::LocalizationAttempt& a) {
        return a.outcome == vistrel::LocalizationAttempt::Outcome::Answered && a.status == Status::Found;
    });
    ASSERT_NE(answered, timeline.end());
    // A missing duration counts as 0 and fails too.
    EXPECT_GT(answered->serverCalculationDuration.value_or(0), 0);
}

}  // namespace
