#include "ar_fixture.h"

#include "engine/web/web_system.h"
#include <fmt/format.h>
#include "refcloud/localizer.h"
#include "refcloud/ref_cloud.h"
#include "support/http_server.h"
#include "support/reset_reuse_server.h"

using namespace vistrel;
using Outcome = LocalizationAttempt::Outcome;
using Status = VastaTrackerLocalizationStatus;

namespace {

const char* const kBlock = "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8";
const char* const kPlazaWalk = HALVANE_SOURCE_DIR "/assets/SamplePlaces/Places/plaza/walks/near.hvrec";

std::string FoundAt(const Pose& cameraFromBlock, std::uint64_t ts) {
    LocalizationAnswer a;
    a.status = Status::Found;
    a.timestampNs = ts;
    a.blocks.push_back({"b1", "Hall", "t1", cameraFromBlock});
    a.calculationDuration = 0.01;
    return EncodeLocalizationAnswer(a);
}

// Recorded mode: the answers come with the frames, no network.
class RecordedFilterTest : public artest::ARTest {
protected:
    void Start(const std::string& recording) {
        PlayRecording(recording);
        filter_->answerSource = AnswerSource::Recorded;
        filter_->requestTimeParameters.RequestInterval = 200;
        filter_->LocalizationUpdate.AddListener([this](const LocalizationResponse& r) { responses_.push_back(r); });
        session_->SetActive(true);
    }
    std::vector<LocalizationResponse> responses_;
};

}  // namespace

TEST_F(RecordedFilterTest, RecordedAnswersReplayTheSameTimelineEveryRun) {
    auto answer = [](int i, const RecordedFrameInfo& info) -> std::string {
        if (i < 4) return R"({"status":"NotFound","errorMessage":"too few features"})";
        // The block 3 m ahead of the camera: in the session at device x + 3 m forward.
        return FoundAt({{0, 0, 3}, engine::IdentityRotation()}, info.timestampNs);
    };
    Start(artest::WriteGreyWalk(dir_, "walk.hvrec", 12, 10, answer));
    clock_.StepFrames(100);
    const auto& t = filter_->Timeline();
    ASSERT_GE(t.size(), 6u);
    EXPECT_EQ(t[0].outcome, Outcome::Answered);
    EXPECT_EQ(t[0].status, Status::NotFound);
    EXPECT_EQ(t[0].reason, "too few features");
    const auto firstFound = std::find_if(t.begin(), t.end(), [](auto& a) { return a.status == Status::Found; });
    ASSERT_NE(firstFound, t.end());
    EXPECT_GE(firstFound->frameIndex, 4u);
    EXPECT_EQ(firstFound->blocks, std::vector<std::string>{"b1"});
    BlockController* block = holder_->GetBlock("b1");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Info.Name, "Hall");
    // Placed where the last answered frame saw it: device pose x (camera from block).
    const auto& last = *std::find_if(t.rbegin(), t.rend(), [](auto& a) { return a.status == Status::Found; });
    EXPECT_NEAR(block->transform()->localPosition().x, 0.1f * last.frameIndex, 1e-4);
    EXPECT_NEAR(block->transform()->localPosition().z, 3.0f, 1e-4);
    // After the walk ends no new frame comes: attempts say so.
    EXPECT_EQ(t.back().outcome, Outcome::NotSent);
    EXPECT_EQ(t.back().reason, "no new frame since the last request");

    // A second session over the same recording makes the same attempts with the same
    // outcomes for the same recorded frames.
    auto summary = [](const std::vector<LocalizationAttempt>& attempts) {
        std::vector<std::string> out;
        for (const auto& a : attempts)
            out.push_back(fmt::format("{} {} {} {}", OutcomeName(a.outcome), a.status ? StatusName(*a.status) : "-",
                                      a.frameIndex, a.reason));
        return out;
    };
    const auto first = summary(t);
    const std::string path = player_->FilePath;
    BuildSession();
    responses_.clear();
    Start(path);
    clock_.StepFrames(100);
    EXPECT_EQ(summary(filter_->Timeline()), first);
}

TEST_F(RecordedFilterTest, StabilizationMovesABlockHalfWayInsteadOfJumping) {
    auto answer = [](int i, const RecordedFrameInfo& info) -> std::string {
        // The device moves 0.1 m per frame in x; the block is always seen 2 m ahead, so
        // without smoothing it would follow the device.
        return FoundAt({{0, 0, 2}, engine::IdentityRotation()}, info.timestampNs);
    };
    filter_->resultPoseType.EnableStabilization = true;
    Start(artest::WriteGreyWalk(dir_, "walk.hvrec", 3, 5, answer));
    clock_.Step(0.001);  // frame 0 answered: x = 0
    ASSERT_EQ(responses_.size(), 1u);
    EXPECT_NEAR(holder_->GetBlock("b1")->transform()->localPosition().x, 0.0f, 1e-5);
    clock_.Step(0.2);  // frame 1 (x = 0.1) answered: half way, 0.05
    ASSERT_EQ(responses_.size(), 2u);
    EXPECT_NEAR(holder_->GetBlock("b1")->transform()->localPosition().x, 0.05f, 1e-5);
}

// At 30 frames a second with a 500 ms interval the localizer attempts twice a second, not
// every frame: each attempt at least 500 ms after the one before, and no later than the
// first frame past that.
TEST_F(RecordedFilterTest, AttemptsAreAnIntervalApartAt30FramesASecond) {
    auto answer = [](int, const RecordedFrameInfo& info) -> std::string {
        return FoundAt({{0, 0, 3}, engine::IdentityRotation()}, info.timestampNs);
    };
    Start(artest::WriteGreyWalk(dir_, "walk.hvrec", 120, 30, answer));
    filter_->requestTimeParameters.RequestInterval = 500;
    const double frame = 1.0 / 30;
    for (int i = 0; i < 90; ++i) clock_.Step(frame);  // 3 s
    const auto& t = filter_->Timeline();
    ASSERT_GE(t.size(), 6u);
    EXPECT_LE(t.size(), 7u);
    for (std::size_t i = 1; i < t.size(); ++i) {
        SCOPED_TRACE(i);
        const double gap = t[i].time - t[i - 1].time;
        EXPECT_GE(gap, 0.5 - 1e-6);
        EXPECT_LT(gap, 0.5 + frame + 1e-6);
        EXPECT_EQ(t[i].outcome, Outcome::Answered) << t[i].Text();
    }
    EXPECT_EQ(responses_.size(), t.size());
}

// The block lands at (device pose at capture) x (camera from block): with a turned, offset
// device and a turned, offset block the other order puts it metres away.
TEST_F(RecordedFilterTest, AFoundBlockIsPlacedByTheDevicePoseThenTheCameraFromBlock) {
    const Pose device{{1.2f, 1.5f, -0.7f},
                      glm::angleAxis(glm::radians(40.f), glm::vec3(0, 1, 0)) *
                          glm::angleAxis(glm::radians(15.f), glm::vec3(1, 0, 0))};
    const Pose cameraFromBlock{{0.3f, -0.2f, 2.5f},
                               glm::angleAxis(glm::radians(70.f), glm::vec3(0, 1, 0)) *
                                   glm::angleAxis(glm::radians(10.f), glm::vec3(0, 0, 1))};
    auto answer = [&](int, RecordedFrameInfo& info) -> std::string {
        info.devicePose = device;
        return FoundAt(cameraFromBlock, info.timestampNs);
    };
    Start(artest::WriteGreyWalk(dir_, "walk.hvrec", 2, 10, answer));
    clock_.Step(0.001);
    ASSERT_EQ(responses_.size(), 1u);
    const BlockController* block = holder_->GetBlock("b1");
    ASSERT_NE(block, nullptr);
    // Where it truly stands: the camera's offset turned by the device, then the device's place.
    const engine::Vector3 position = device.position + device.rotation * cameraFromBlock.position;
    const engine::Quaternion rotation = device.rotation * cameraFromBlock.rotation;
    EXPECT_LT(glm::length(block->transform()->localPosition() - position), 1e-4f);
    EXPECT_GT(std::abs(glm::dot(block->transform()->localRotation(), rotation)), 1 - 1e-6f);
}

TEST_F(RecordedFilterTest, AttemptsThatCannotBeMadeSayWhy) {
    auto answer = [](int i, const RecordedFrameInfo&) -> std::string { return i == 0 ? "{not json" : ""; };
    Start(artest::WriteGreyWalk(dir_, "walk.hvrec", 3, 4, answer));
    clock_.Step(0.001);
    clock_.Step(0.3);
    clock_.Step(0.3);
    const auto& t = filter_->Timeline();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0].outcome, Outcome::Failed);
    EXPECT_EQ(t[0].status, Status::UnknownError);
    EXPECT_NE(t[0].reason.find("recorded answer: malformed answer"), std::string::npos) << t[0].reason;
    EXPECT_EQ(t[1].outcome, Outcome::NotSent);
    EXPECT_EQ(t[1].reason, "the frame has no recorded answer");
    ASSERT_EQ(responses_.size(), 1u);
    EXPECT_EQ(responses_[0].Status, Status::UnknownError);
    EXPECT_TRUE(responses_[0].ErrorMessage.has_value());
}

TEST_F(RecordedFilterTest, FramesWhileTrackingIsLostAreNotSent) {
    // The device lost tracking over the first frames: their answers would place the block by a
    // pose the device does not know, so none of them is sent.
    auto answer = [](int i, RecordedFrameInfo& info) -> std::string {
        if (i < 3) info.tracking = MotionTrackingStatus::NotTracking;
        return FoundAt({{0, 0, 3}, engine::IdentityRotation()}, info.timestampNs);
    };
    Start(artest::WriteGreyWalk(dir_, "walk.hvrec", 6, 2, answer));
    for (int i = 0; i < 16; ++i) clock_.Step(0.25);
    const auto& t = filter_->Timeline();
    const auto firstAnswered = std::find_if(t.begin(), t.end(), [](auto& a) { return a.outcome == Outcome::Answered; });
    ASSERT_NE(firstAnswered, t.end());
    EXPECT_GE(firstAnswered->frameIndex, 3u);
    int lost = 0;
    for (auto a = t.begin(); a != firstAnswered; ++a) {
        EXPECT_EQ(a->outcome, Outcome::NotSent);
        lost += a->reason == "tracking lost";
    }
    EXPECT_GT(lost, 0);
    for (const auto& r : responses_) EXPECT_EQ(r.Status, Status::Found);
    EXPECT_EQ(responses_.size(), static_cast<size_t>(std::count_if(t.begin(), t.end(), [](auto& a) {
                  return a.outcome == Outcome::Answered;
              })));
}

TEST_F(RecordedFilterTest, DisabledFilterRecordsWhyNothingIsSent) {
    PlayRecording(artest::WriteGreyWalk(dir_, "walk.hvrec", 3, 4, artest::NoAnswer));
    filter_->SetEnabled(false);
    session_->SetActive(true);
    clock_.StepFrames(30);
    ASSERT_EQ(filter_->Timeline().size(), 1u);
    EXPECT_EQ(filter_->Timeline()[0].reason, "filter disabled");
}

// Service mode against the development cloud on loopback, with the sample pack's walk.
class ServiceFilterTest : public artest::ARTest {
protected:
    static void SetUpTestSuite() {
        refcloud::Options o;
        o.packDir = HALVANE_SOURCE_DIR "/assets/SamplePlaces";
        cloud_ = new refcloud::RefCloud(o);
    }
    static void TearDownTestSuite() {
        delete cloud_;
        cloud_ = nullptr;
    }
    void SetUp() override {
        engine::WebSystem::Get().SetExtraCaFile(cloud_->CaFile().string());
        cloud_->ClearFaults();
        cloud_->ClearRequestLog();
        cloud_->SetMinRequestInterval("plaza", 0);
        for (const auto& p : cloud_->Places())
            if (p.label == "plaza") place_ = p;
        PlayRecording(kPlazaWalk);
        filter_->UseGlobalServiceConfig = false;
        filter_->ServiceConfig = {cloud_->BaseUrl(), place_.apiKey, place_.apiSecret, place_.appId};
        filter_->requestTimeParameters = {2000, 500};
        filter_->LocalizationUpdate.AddListener([this](const LocalizationResponse& r) { responses_.push_back(r); });
    }
    void TearDown() override { engine::WebSystem::Get().SetExtraCaFile(""); }

    // Runs until `n` responses arrived (real network: paced frames, generous cap).
    bool RunUntilResponses(std::size_t n) {
        return clock_.StepUntilPaced([&] { return responses_.size() >= n; }, 60);
    }

    void ExpectNoSecretLogged() {
        for (const auto& e : log_->Entries()) {
            EXPECT_EQ(e.text.find(place_.apiSecret), std::string::npos) << e.text;
            EXPECT_EQ(e.text.find(place_.apiKey), std::string::npos) << e.text;
            EXPECT_EQ(e.text.find("signature="), std::string::npos) << e.text;
        }
    }

    static inline refcloud::RefCloud* cloud_ = nullptr;
    refcloud::PlaceCredentials place_;
    std::vector<LocalizationResponse> responses_;
};

TEST_F(ServiceFilterTest, TheWalkIsLocalizedThroughTheServiceAndTheBlockPlaced) {
    session_->SetActive(true);
    ASSERT_TRUE(clock_.StepUntilPaced(
        [&] { return !responses_.empty() && responses_.back().Status == Status::Found; }, 60));
    const LocalizationResponse& found = responses_.back();
    ASSERT_EQ(found.Blocks.size(), 1u);
    EXPECT_EQ(found.Blocks[0]->Info.ID, kBlock);
    EXPECT_TRUE(found.ServerResponseDuration.has_value());
    EXPECT_TRUE(found.ServerCalculationDuration.has_value());
    // Wherever the device was, the block lands where it truly stands (the recorded answers are
    // the visual service's, within a few millimetres on this walk).
    const auto truth = vistrel::RecordingReader::Open(kPlazaWalk).Value()->info(0).groundTruth.at(0).pose.position;
    const auto p = found.Blocks[0]->transform()->localPosition();
    EXPECT_LT(glm::length(p - truth), 0.02f) << p.x << "," << p.y << "," << p.z;
    const auto& t = filter_->Timeline();
    const auto answered = std::find_if(t.begin(), t.end(), [](auto& a) { return a.outcome == Outcome::Answered; });
    ASSERT_NE(answered, t.end());
    EXPECT_GT(answered->bytesUp, 1000u);
    const auto log = cloud_->RequestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], (refcloud::RequestLogEntry{"POST", "/vasta/v1/localize", 200}));
    ExpectNoSecretLogged();
}

struct FaultCase {
    const char* name;
    refcloud::Fault fault;
    void (*setup)(VastaTrackerFrameFilter&);
    Status status;
    const char* reason;
};

class ServiceFaultTest : public ServiceFilterTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ServiceFaultTest, AFaultBecomesOneResponseWithAClearReason) {
    const FaultCase& c = GetParam();
    cloud_->SetFault(std::string(kLocalizationPath), c.fault);
    if (c.setup) c.setup(*filter_);
    session_->SetActive(true);
    ASSERT_TRUE(RunUntilResponses(1));
    cloud_->ClearFaults();
    const LocalizationResponse& r = responses_.front();
    EXPECT_EQ(r.Status, c.status);
    ASSERT_TRUE(r.ErrorMessage.has_value());
    EXPECT_NE(r.ErrorMessage->find(c.reason), std::string::npos) << *r.ErrorMessage;
    const auto& t = filter_->Timeline();
    const auto failed = std::find_if(t.begin(), t.end(), [](auto& a) { return a.outcome == Outcome::Failed; });
    ASSERT_NE(failed, t.end());
    EXPECT_EQ(failed->reason, *r.ErrorMessage);
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Warning, c.reason));
    ExpectNoSecretLogged();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServiceFaultTest,
    ::testing::Values(
        FaultCase{"Status500", {.status = 500}, nullptr, Status::UnknownError, "HTTP 500: injected status 500"},
        FaultCase{"MalformedJson", {.body = std::string("{\"status\":")}, nullptr, Status::UnknownError,
                  "malformed answer"},
        FaultCase{"SlowPastTimeout", {.delayMs = 1500},
                  [](VastaTrackerFrameFilter& f) { f.requestTimeParameters.Timeout = 200; }, Status::RequestTimeout,
                  "time-out after 200 ms"},
        FaultCase{"WrongSecret", {}, [](VastaTrackerFrameFilter& f) { f.ServiceConfig.APISecret = std::string(64, '0'); },
                  Status::UnknownError, "HTTP 401: signature mismatch"},
        FaultCase{"WrongAppId", {}, [](VastaTrackerFrameFilter& f) { f.ServiceConfig.AppID = "nope"; },
                  Status::UnknownError, "HTTP 401: invalid appId"},
        FaultCase{"ServiceDown", {}, [](VastaTrackerFrameFilter& f) { f.ServiceConfig.ServerAddress = "https://127.0.0.1:1"; },
                  Status::UnknownError, "connection failed"},
        FaultCase{"NoAddress", {}, [](VastaTrackerFrameFilter& f) { f.ServiceConfig.ServerAddress.clear(); },
                  Status::UnknownError, "no service address"},
        // Told from a refused connection by libcurl's code, not by its text.
        FaultCase{"UntrustedCertificate", {}, [](VastaTrackerFrameFilter&) { engine::WebSystem::Get().SetExtraCaFile(""); },
                  Status::UnknownError, "TLS failure: SSL certificate problem"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceFilterTest, SendingFasterThanThePlaceAllowsIsIntervalTooLow) {
    cloud_->SetMinRequestInterval("plaza", 60000);
    filter_->requestTimeParameters.RequestInterval = 100;
    session_->SetActive(true);
    ASSERT_TRUE(clock_.StepUntilPaced(
        [&] { return !responses_.empty() && responses_.back().Status == Status::RequestIntervalTooLow; }, 60));
    EXPECT_NE(responses_.back().ErrorMessage->find("interval too low (HTTP 429)"), std::string::npos);
}

// An answer slower than the interval: the attempts made while it is awaited are numbered
// after it, and it is listed, and logged once, under its own number.
TEST_F(ServiceFilterTest, AttemptsAreNumberedInOrderWhileAnAnswerIsSlow) {
    cloud_->SetFault(std::string(kLocalizationPath), {.delayMs = 700, .times = 1});
    filter_->requestTimeParameters.RequestInterval = 100;
    session_->SetActive(true);
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return responses_.size() >= 2; }, 60));
    const auto& t = filter_->Timeline();
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].index, static_cast<int>(i) + 1) << t[i].Text();
    // The slow request is listed before the attempts made while it was awaited.
    const auto slow = std::find_if(t.begin(), t.end(), [](auto& a) { return a.outcome == Outcome::Answered; });
    ASSERT_NE(slow, t.end());
    ASSERT_NE(slow + 1, t.end());
    EXPECT_EQ((slow + 1)->reason, "previous request still in flight");
    EXPECT_GT(slow->serverResponseDuration.value_or(0), 0.6) << "the delayed one";
    for (const auto& a : t) {
        if (a.outcome == Outcome::InFlight) continue;  // not logged until its answer comes
        EXPECT_EQ(log_->Count(engine::LogLevel::Info, fmt::format("=====VastaTrackerFrameFilter attempt {} (", a.index)) +
                      log_->Count(engine::LogLevel::Warning, fmt::format("=====VastaTrackerFrameFilter attempt {} (", a.index)),
                  1u)
            << a.Text();
    }
}

// Leaving the scene while a request is in flight: the request is aborted and listed so.
TEST_F(ServiceFilterTest, ARequestInFlightWhenTheSessionGoesIsListedAsAborted) {
    cloud_->SetFault(std::string(kLocalizationPath), {.delayMs = 5000});
    std::vector<LocalizationAttempt> recorded;
    filter_->AttemptRecorded.AddListener([&](const LocalizationAttempt& a) { recorded.push_back(a); });
    session_->SetActive(true);
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return filter_->RequestInFlight(); }, 60));
    const auto& t = filter_->Timeline();
    const auto inFlight = std::find_if(t.begin(), t.end(), [](auto& a) { return a.outcome == Outcome::InFlight; });
    ASSERT_NE(inFlight, t.end());
    const int index = inFlight->index;
    engine::DestroyImmediate(session_);
    session_ = nullptr;
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back().index, index);
    EXPECT_EQ(recorded.back().outcome, Outcome::Aborted);
    EXPECT_EQ(OutcomeName(recorded.back().outcome), "aborted");
    EXPECT_NE(recorded.back().reason.find("aborted"), std::string::npos);
    EXPECT_TRUE(responses_.empty());
    cloud_->ClearFaults();
}

// libcurl's text for a request that recovered from a reset kept connection and then ran out of
// time names the reset; the code says time-out, and so does the answer.
TEST_F(ServiceFilterTest, ATimeOutIsToldByTheTransportsCodeNotItsText) {
    testsupport::ResetReuseServer server;
    filter_->ServiceConfig.ServerAddress = server.Url("");
    filter_->requestTimeParameters = {400, 100};
    session_->SetActive(true);
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return responses_.size() >= 2; }, 60));
    EXPECT_EQ(responses_[0].Status, Status::UnknownError) << "the first answer is no localization answer";
    EXPECT_EQ(server.resets(), 1);
    EXPECT_EQ(responses_[1].Status, Status::RequestTimeout) << responses_[1].ErrorMessage.value_or("");
    EXPECT_EQ(responses_[1].ErrorMessage, std::optional<std::string>("time-out after 400 ms"));
}

TEST_F(ServiceFilterTest, OneRequestInFlightAtATime) {
    cloud_->SetFault(std::string(kLocalizationPath), {.delayMs = 700, .times = 1});
    filter_->requestTimeParameters.RequestInterval = 100;
    // What the cloud had seen when the first answer came: a second request sent while the
    // first was in flight would be there (checked later, the next request may have gone out).
    std::optional<std::size_t> seenAtFirstAnswer;
    filter_->LocalizationUpdate.AddListener([&](const LocalizationResponse&) {
        if (!seenAtFirstAnswer) seenAtFirstAnswer = cloud_->RequestLog().size();
    });
    session_->SetActive(true);
    ASSERT_TRUE(RunUntilResponses(1));
    const auto& t = filter_->Timeline();
    EXPECT_TRUE(std::any_of(t.begin(), t.end(), [](auto& a) { return a.reason == "previous request still in flight"; }));
    EXPECT_EQ(seenAtFirstAnswer, std::optional<std::size_t>(1));
}

// ---- answers from a hostile service ------------------------------------------------

namespace {

const char* const kA = "0b6a8f0e-5d0c-4d7a-9a51-1f3c2a4b5c6d";
const char* const kB = "6f1e2d3c-4b5a-4978-8f9e-0a1b2c3d4e5f";
const char* const kC = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

// A Found answer naming `count` ids, the place's blocks A and B among them (A in the middle,
// B last), A turned a quarter about the vertical and 4 m ahead, B 3 m ahead and 2 m left.
std::string ManyBlocksAnswer(int count) {
    LocalizationAnswer a;
    a.status = Status::Found;
    a.calculationDuration = 0.01;
    for (int i = 0; i < count - 2; ++i) {
        if (i == count / 2) a.blocks.push_back({kA, "A", "1", {{1, 0, 4}, glm::angleAxis(glm::half_pi<float>(), engine::Vector3(0, 1, 0))}});
        a.blocks.push_back({fmt::format("stranger-{:05}", i), "", "", {{0, 0, 2}, engine::IdentityRotation()}});
    }
    a.blocks.push_back({kB, "B", "1", {{-2, 0, 3}, engine::IdentityRotation()}});
    return EncodeLocalizationAnswer(a);
}

std::vector<std::uint8_t> Body(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

// Any service that holds a viewer's address can answer: it names 20,000 blocks in each
// answer. Only the place's blocks are held and placed (in constant time each: the frame loop
// goes on), and each answer says once what it ignored.
TEST_F(ServiceFilterTest, AnAnswerNamingThousandsOfBlocksHoldsOnlyThePlacesBlocks) {
    testsupport::HttpServer server;
    server.Serve(std::string(kLocalizationPath), 200, Body(ManyBlocksAnswer(20000)), "application/json");
    filter_->ServiceConfig.ServerAddress = server.Url("");
    filter_->requestTimeParameters = {5000, 100};
    holder_->AddPlaceBlocks({kA, kB, kC});
    session_->SetActive(true);
    ASSERT_TRUE(RunUntilResponses(2));
    for (const LocalizationResponse& r : responses_) {
        ASSERT_EQ(r.Status, Status::Found);
        ASSERT_EQ(r.Blocks.size(), 2u);
        EXPECT_EQ(r.Blocks[0]->Info.ID, kA);
        EXPECT_EQ(r.Blocks[1]->Info.ID, kB);
    }
    EXPECT_EQ(holder_->Blocks().size(), 2u) << "C was never found, so never held; no stranger was";
    EXPECT_EQ(log_->Count(engine::LogLevel::Warning, "names 19998 block ids that are not taken (the place has 3 blocks)"),
              responses_.size());
    const auto& t = filter_->Timeline();
    const auto answered = std::find_if(t.begin(), t.end(), [](auto& a) { return a.status == Status::Found; });
    ASSERT_NE(answered, t.end());
    EXPECT_EQ(answered->blocks, (std::vector<std::string>{kA, kB}));
    EXPECT_EQ(answered->reason, "19998 block ids ignored (the place has 3 blocks)");
    // A and B stand as the answer saw them: 5 m apart (1,0,4) to (-2,0,3) = sqrt(9 + 1), A
    // turned a quarter against B, wherever the device was.
    const engine::Transform* a = holder_->GetBlock(kA)->transform();
    const engine::Transform* b = holder_->GetBlock(kB)->transform();
    EXPECT_NEAR(glm::distance(a->localPosition(), b->localPosition()), std::sqrt(10.0f), 1e-3);
    EXPECT_NEAR(glm::angle(glm::inverse(b->localRotation()) * a->localRotation()), glm::half_pi<float>(), 1e-3);
    EXPECT_TRUE(holder_->GetBlock(kA)->IsFound());
    EXPECT_TRUE(holder_->BlockRoot()->IsTracking());
}

// Before the annotation file has told the place's blocks, answers may bring only a few; once
// it has, those the place lacks are taken back (no longer found) and never held again.
TEST_F(ServiceFilterTest, BeforeThePlaceIsKnownAnswersBringAFewAndThoseItLacksAreTakenBack) {
    testsupport::HttpServer server;
    server.Serve(std::string(kLocalizationPath), 200, Body(ManyBlocksAnswer(20000)), "application/json");
    filter_->ServiceConfig.ServerAddress = server.Url("");
    filter_->requestTimeParameters = {5000, 100};
    session_->SetActive(true);
    ASSERT_TRUE(RunUntilResponses(1));
    const std::size_t held = holder_->Blocks().size();
    EXPECT_EQ(held, BlockHolder::kMaxUnconfirmedBlocks);
    EXPECT_EQ(responses_[0].Blocks.size(), BlockHolder::kMaxUnconfirmedBlocks);
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Warning, "the place's blocks are not known yet: at most 16"));
    BlockController* stranger = holder_->GetBlock("stranger-00000");
    ASSERT_NE(stranger, nullptr);
    EXPECT_TRUE(stranger->IsFound());

    holder_->AddPlaceBlocks({kA, kB});  // the annotation file came
    EXPECT_FALSE(stranger->IsFound());
    EXPECT_FALSE(stranger->IsTracking());
    const std::size_t before = responses_.size();
    ASSERT_TRUE(RunUntilResponses(before + 1));
    const LocalizationResponse& r = responses_.back();
    ASSERT_EQ(r.Blocks.size(), 2u);
    EXPECT_EQ(r.Blocks[0]->Info.ID, kA);
    EXPECT_EQ(r.Blocks[1]->Info.ID, kB);
    EXPECT_FALSE(stranger->IsFound());
    EXPECT_LE(holder_->Blocks().size(), held + 2);
}

// A service's texts reach the log, the timeline (and so the report) and the status display:
// cut to a bounded length, whatever the service sent.
TEST_F(ServiceFilterTest, TheServicesTextsAreCutToABoundedLength) {
    const std::string huge(10 << 20, 'x');
    struct Case {
        const char* what;
        int status;
        std::string body;
        Status expected;
    };
    const Case cases[] = {
        {"NotFound with a 10 MB message", 200, R"({"status":"NotFound","errorMessage":")" + huge + R"("})", Status::NotFound},
        {"an error body with a 10 MB msg", 500, R"({"statusCode":500,"msg":")" + huge + R"("})", Status::UnknownError},
        {"an error body that is no JSON", 503, huge, Status::UnknownError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildSession();
        SetUp();
        log_->Clear();
        responses_.clear();
        testsupport::HttpServer server;
        server.Serve(std::string(kLocalizationPath), c.status, Body(c.body), "application/json");
        filter_->ServiceConfig.ServerAddress = server.Url("");
        filter_->requestTimeParameters = {5000, 100};
        session_->SetActive(true);
        ASSERT_TRUE(RunUntilResponses(1));
        EXPECT_EQ(responses_[0].Status, c.expected);
        ASSERT_TRUE(responses_[0].ErrorMessage.has_value());
        EXPECT_LE(responses_[0].ErrorMessage->size(), 600u);
        EXPECT_NE(responses_[0].ErrorMessage->find("bytes cut)"), std::string::npos) << *responses_[0].ErrorMessage;
        for (const auto& a : filter_->Timeline()) EXPECT_LE(a.reason.size(), 600u);
        for (const auto& e : log_->Entries()) EXPECT_LE(e.text.size(), 2000u) << e.text.substr(0, 200);
        session_->SetActive(false);
    }
}
