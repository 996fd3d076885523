// The cloud localizer launcher and its companions on a real session that replays a small
// recording with recorded answers: the guards a wrong order, state or block would break.
#include "ar/cloud_localizer_luncher.h"
#include "ar/localization_status.h"
#include "arengine/ar_fixture.h"
#include "arengine/localization_protocol.h"
#include "engine/android_runtime.h"
#include "engine/application.h"
#include "engine/web/web_system.h"
#include "arengine/annotation_node.h"
#include "shell/application_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Halvane;
using vistrel::ARSessionState;
using vistrel::LocalizationResponse;
using Status = vistrel::VastaTrackerLocalizationStatus;

vistrel::LocalizedBlock Block(const char* id, const char* name, engine::Vector3 position) {
    return {id, name, "t1", {position, engine::IdentityRotation()}};
}

// Encodes a Found answer into the text a recorded frame carries. The order of `blocks` matters,
// because the launcher treats the first block differently from the rest.
std::string FoundAnswer(std::vector<vistrel::LocalizedBlock> blocks, std::uint64_t ts) {
    vistrel::LocalizationAnswer a;
    a.status = Status::Found;
    a.timestampNs = ts;
    a.blocks = std::move(blocks);
    return vistrel::EncodeLocalizationAnswer(a);
}

// The session of the AR scene with the launcher on it, replaying a recording with its answers.
class CloudLocalizerTest : public artest::ARTest {
protected:
    // The platform and the ApplicationEntry statics outlive a test, so they are put back here,
    // which also happens after a failed ASSERT. This body runs before the base fixture is torn
    // down.
    ~CloudLocalizerTest() override {
        engine::Application::SetPlatform(engine::RuntimePlatform::LinuxEditor);
        ApplicationEntry::ResetStatics();
    }
    // Call this before Start, which reaches through luncher_. The session is still inactive here,
    // so a test can go on changing settings and adding listeners.
    void AddLauncher() {
        luncher_ = session_->AddComponent<CloudLocalizerLuncher>();
        filter_->answerSource = vistrel::AnswerSource::Recorded;
    }
    // Starts the session on `recording`; the launcher's events are recorded from then on.
    void Start(const std::string& recording) {
        PlayRecording(recording);
        session_->SetActive(true);
        // Listening starts after SetActive, so whatever is raised inside that call is not logged.
        // OnLocalizerReady passes no response; a test that wants it adds its own listener.
        for (auto* e : {&luncher_->OnFirstFound, &luncher_->OnMapFirstFound, &luncher_->OnMapFound,
                        &luncher_->OnLocalizerRequest})
            e->AddListener([this, e](const LocalizationResponse& r) {
                // The ids are joined in answer order, so blocks A and B give "A,B". Text stays
                // comparable whatever happens to the blocks afterwards.
                std::string ids;
                for (auto* b : r.Blocks) ids += (ids.empty() ? "" : ",") + b->Info.ID;
                events_.push_back({e, ids});
            });
    }
    // Events are matched by address, so `e` must be one of the four members Start listens to. The
    // result keeps firing order.
    std::vector<std::string> Of(CloudLocalizerEvent* e) const {
        std::vector<std::string> out;
        for (const auto& [event, ids] : events_)
            if (event == e) out.push_back(ids);
        return out;
    }

    CloudLocalizerLuncher* luncher_ = nullptr;
    std::vector<std::pair<CloudLocalizerEvent*, std::string>> events_;
};

TEST_F(CloudLocalizerTest, OnLocalizerReadyFiresWhileTheSessionIsReadyNotOnceItRuns) {
    AddLauncher();
    std::vector<ARSessionState> seen;
    // The session's state is read inside the listener, so the list shows both when the event fired
    // and how often: a single Ready means once, before Running.
    luncher_->OnLocalizerReady.AddListener([&] { seen.push_back(ar_->State()); });
    Start(artest::WriteGreyWalk(dir_, "walk.hvrec", 4, 10, artest::NoAnswer));
    ASSERT_TRUE(clock_.StepUntil([&] { return ar_->State() == ARSessionState::Running; }, 60));
    clock_.StepFrames(10);
    EXPECT_EQ(seen, std::vector<ARSessionState>{ARSessionState::Ready});
    // A pause and a resume return to Running, not through Ready: no second ready event.
    engine_.SendPause(true);
    engine_.SendPause(false);
    clock_.StepFrames(3);
    EXPECT_EQ(seen, std::vector<ARSessionState>{ARSessionState::Ready});
}

// An answer naming two blocks counts its first one as found; the second is found only when
// an answer names it first.
TEST_F(CloudLocalizerTest, ATwoBlockAnswerCountsItsFirstBlockOnly) {
    AddLauncher();
    filter_->requestTimeParameters.RequestInterval = 100;
    auto answer = [](int i, const vistrel::RecordedFrameInfo& info) -> std::string {
        const auto a = Block("A", "Hall", {1, 0, 3}), b = Block("B", "Court", {-2, 0, 5});
        // Frames 0 to 2 name A first and frames 3 to 5 name B first. At 5 frames a second they are
        // 200 ms apart, so the order changes 600 ms into the recording.
        return i < 3 ? FoundAnswer({a, b}, info.timestampNs) : FoundAnswer({b, a}, info.timestampNs);
    };
    Start(artest::WriteGreyWalk(dir_, "walk.hvrec", 6, 5, answer));
    ASSERT_TRUE(clock_.StepUntil([&] { return !Of(&luncher_->OnMapFound).empty(); }, 600));
    // The first answer: both blocks are held and placed, only A is found.
    EXPECT_EQ(Of(&luncher_->OnFirstFound), std::vector<std::string>{"A,B"});
    // The events carry the whole response, so both ids appear even though the launcher counts just
    // A.
    EXPECT_EQ(Of(&luncher_->OnMapFirstFound), std::vector<std::string>{"A,B"});
    EXPECT_EQ(luncher_->FoundOrder(), std::vector<std::string>{"A"});
    EXPECT_EQ(luncher_->FoundedMaps().count("B"), 0u);
    ASSERT_NE(luncher_->LocalizerResult().Map, nullptr);
    EXPECT_EQ(luncher_->LocalizerResult().Map->Info.ID, "A");
    ASSERT_NE(holder_->GetBlock("B"), nullptr);
    EXPECT_EQ(holder_->GetBlock("A")->ActiveControl(), vistrel::ActiveControlStrategy::HideBeforeFirstFound);

    // Later answers name B first: B is found then, once, and A is not found again.
    ASSERT_TRUE(clock_.StepUntil([&] { return luncher_->FoundOrder().size() == 2; }, 600));
    EXPECT_EQ(luncher_->FoundOrder(), (std::vector<std::string>{"A", "B"}));
    // OnFirstFound comes once for the whole session, while OnMapFirstFound comes once for each
    // newly found map, with the answer that found it.
    EXPECT_EQ(Of(&luncher_->OnFirstFound).size(), 1u);
    EXPECT_EQ(Of(&luncher_->OnMapFirstFound), (std::vector<std::string>{"A,B", "B,A"}));
    EXPECT_EQ(luncher_->LocalizerResult().Map->Info.ID, "B");
}

// The setting is seconds; the localizer's interval is milliseconds, never below 100 ms.
TEST_F(CloudLocalizerTest, TheRequestIntervalIsKeptToTheMillisecondAboveAFloor) {
    // Each value is seconds times 1000, then held in range: 0.25 gives 250, while 0.05 would give
    // 50 and is raised to 100. NaN has its own row because ordered comparisons with it are false,
    // so a plain less-than test would let it through. 1e12 seconds would be 1e15 ms, beyond an
    // int, so it stops at the largest int.
    const struct {
        float seconds;
        int ms;
    } cases[] = {{1, 1000},   {1.5f, 1500}, {0.5f, 500}, {0.25f, 250},  {0.1f, 100},
                 {0.05f, 100}, {0, 100},     {-2, 100},  {std::nanf(""), 100}, {1e12f, std::numeric_limits<int>::max()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // A fresh inactive session for each row, because the setting is applied on activation.
        // This also points filter_ at the new session's filter.
        BuildSession();
        auto* luncher = session_->AddComponent<CloudLocalizerLuncher>();
        luncher->requestSetting.requestinterval = c.seconds;
        session_->SetActive(true);
        EXPECT_EQ(filter_->requestTimeParameters.RequestInterval, c.ms);
    }
}

TEST_F(CloudLocalizerTest, OnAndroidTheDeviceStringNamesTheBuildsDeviceAndModel) {
    // The platform has to be set before the launcher is activated, since the device string is
    // checked right after that without a step.
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    AddLauncher();
    session_->SetActive(true);
    const std::string& s = luncher_->DeviceModel();
    const std::string model = ", Model = " + engine::Application::deviceModel() + ")";
    ASSERT_TRUE(s.starts_with("(Device = ")) << s;
    ASSERT_TRUE(s.ends_with(model)) << s;
    // The text has the form "(Device = X, Model = Y)". The fixed start and the end are already
    // matched, so a longer string means that X is not empty, whatever the device is called.
    EXPECT_GT(s.size(), std::string("(Device = ").size() + model.size()) << "the device is named";
    luncher_->RefashDebugInfo();
    EXPECT_TRUE(luncher_->DebugInfo().starts_with("Device Model: " + engine::Application::deviceModel() + " " + s + "\n"))
        << luncher_->DebugInfo();

    // What the runtime says when a field or class cannot be read is the device string then.
    std::string error;
    // A failed read leaves its reason in `error`; the Java exception name in it tells a missing
    // field from a missing class.
    EXPECT_FALSE(engine::AndroidRuntime::GetStaticString("android.os.Build", "NOPE", error));
    EXPECT_NE(error.find("NoSuchFieldError"), std::string::npos) << error;
    EXPECT_FALSE(engine::AndroidRuntime::GetStaticString("android.os.Nothing", "DEVICE", error));
    EXPECT_NE(error.find("ClassNotFoundException"), std::string::npos) << error;
}

TEST_F(CloudLocalizerTest, ElsewhereTheDeviceStringIsEmpty) {
    engine::Application::SetPlatform(engine::RuntimePlatform::LinuxPlayer);
    AddLauncher();
    session_->SetActive(true);
    EXPECT_EQ(luncher_->DeviceModel(), "");
}

TEST(CLSRequestResultText, JoinsItsLinesInOrderWithTheOptionalOnesOnlyWhenSet) {
    // No session is needed: the text depends on the result's own fields and the block's Info.
    engine::Engine eng;
    engine::SceneManager::Register("T", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("T");
    auto* go = engine::GameObject::Create("Block");
    auto* block = go->AddComponent<vistrel::BlockController>();
    block->Info.ID = "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8";
    block->Info.Name = "Hall";
    // Status, Index and Time are printed even when zero; ErrorMessage is left out when empty, and
    // the two SpatialMap lines when the block is null. No newline ends the text. The times 12.5
    // and 250.25 are exact in binary, so no rounding digits appear.
    const struct {
        const char* name;
        CLSRequestResult result;
        std::string text;
    } cases[] = {
        {"bare", {0, Status::UnknownError, "", nullptr, 0}, "\tStatus: UnknownError\n\tIndex: 0\n\tTime (ms): 0"},
        {"with an error", {3, Status::NotFound, "too dark", nullptr, 12.5f},
         "\tStatus: NotFound\n\tErrorMessage: too dark\n\tIndex: 3\n\tTime (ms): 12.5"},
        {"with a block", {7, Status::Found, "", block, 250.25f},
         "\tStatus: Found\n\tIndex: 7\n\tTime (ms): 250.25\n\tSpatialMap Name: Hall\n\tSpatialMap ID: "
         "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8"},
        {"with both", {12, Status::RequestTimeout, "time-out after 200 ms", block, 1500},
         "\tStatus: RequestTimeout\n\tErrorMessage: time-out after 200 ms\n\tIndex: 12\n\tTime (ms): 1500\n\tSpatialMap "
         "Name: Hall\n\tSpatialMap ID: 3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.ToString(), c.text);
    }
}

// VistrelSessionStateEvents republishes each state as its own event, then as the general one.
class SessionStateEventsTest : public artest::ARTest {
protected:
    // Both kinds of listener write to the one list, so the order between a state's own event and
    // the general one can be checked. The "change " prefix tells them apart.
    void Listen(VistrelSessionStateEvents* events) {
        const std::pair<KestFramework::Events::PlainEvent*, const char*> named[] = {
            {&events->SessionAssembling, "Assembling"}, {&events->SessionBroken, "Broken"},
            {&events->SessionReady, "Ready"},           {&events->SessionRunning, "Running"},
            {&events->SessionPaused, "Paused"}};
        // The lambda keeps its own string copy of the name, because the table is gone when Listen
        // returns.
        for (auto [event, name] : named) event->AddListener([this, name = std::string(name)] { seen_.push_back(name); });
        events->SessionStateChange.AddListener(
            [this](ARSessionState s) { seen_.push_back("change " + std::string(vistrel::StateName(s))); });
    }
    std::vector<std::string> seen_;
};

TEST_F(SessionStateEventsTest, EachStateHasItsEventBeforeTheGeneralOne) {
    auto* events = session_->AddComponent<VistrelSessionStateEvents>();
    PlayRecording(artest::WriteGreyWalk(dir_, "walk.hvrec", 4, 10, artest::NoAnswer));
    session_->SetActive(true);
    EXPECT_EQ(events->Session(), ar_);
    // Activation alone leaves the state at UnInitialized; the first change comes with a clock
    // step, so listening after SetActive loses no event.
    EXPECT_EQ(events->SessionState(), ARSessionState::UnInitialized);
    Listen(events);
    ASSERT_TRUE(clock_.StepUntil([&] { return ar_->State() == ARSessionState::Running; }, 60));
    engine_.SendPause(true);
    EXPECT_EQ(events->SessionState(), ARSessionState::Paused);
    EXPECT_EQ(seen_, (std::vector<std::string>{"Assembling", "change Assembling", "Ready", "change Ready", "Running",
                                               "change Running", "Paused", "change Paused"}));
    // UnInitialized has no event of its own.
    seen_.clear();
    events->SessionStatusChanged(ARSessionState::UnInitialized);
    EXPECT_EQ(seen_, std::vector<std::string>{"change UnInitialized"});
}

TEST_F(SessionStateEventsTest, ABrokenSessionRaisesBroken) {
    auto* events = session_->AddComponent<VistrelSessionStateEvents>();
    session_->SetActive(true);  // no recording and no camera: nothing to assemble
    Listen(events);
    clock_.StepFrames(3);
    EXPECT_EQ(seen_, (std::vector<std::string>{"Assembling", "change Assembling", "Broken", "change Broken"}));
}

TEST_F(SessionStateEventsTest, ItListensOnceWhileEnabledAndNotAtAllWhileDisabled) {
    auto* events = session_->AddComponent<VistrelSessionStateEvents>();
    PlayRecording(artest::WriteGreyWalk(dir_, "walk.hvrec", 4, 10, artest::NoAnswer));
    session_->SetActive(true);
    Listen(events);
    // Enabled again and again: still one subscription, so one event per change.
    events->SetEnabled(false);
    // Activation was the first enable and these are two more, so without an unsubscribe on each
    // disable the first change would be logged three times.
    events->SetEnabled(true);
    events->SetEnabled(false);
    events->SetEnabled(true);
    clock_.Step();
    EXPECT_EQ(std::count(seen_.begin(), seen_.end(), "Assembling"), 1);
    ASSERT_TRUE(clock_.StepUntil([&] { return ar_->State() == ARSessionState::Running; }, 60));
    events->SetEnabled(false);
    engine_.SendPause(true);
    EXPECT_EQ(std::count(seen_.begin(), seen_.end(), "Paused"), 0) << "disabled: not listening";
    events->SetEnabled(true);
    engine_.SendPause(false);
    EXPECT_EQ(seen_.back(), "change Running");
    EXPECT_EQ(std::count(seen_.begin(), seen_.end(), "Running"), 2);
    // Destroyed: the session no longer calls it.
    engine::DestroyImmediate(events);
    seen_.clear();
    engine_.SendPause(true);
    EXPECT_TRUE(seen_.empty());
}

TEST(SessionStateEventsAlone, WithoutASessionTheStateIsUnInitialized) {
    engine::Engine eng;
    engine::SceneManager::Register("T", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("T");
    // The object has no session on it, so the lookup gives null, and the state getter must cope
    // with that instead of reading through the pointer.
    auto* events = engine::GameObject::Create("Alone")->AddComponent<VistrelSessionStateEvents>();
    EXPECT_EQ(events->Session(), nullptr);
    EXPECT_EQ(events->SessionState(), ARSessionState::UnInitialized);
}

// CloudLocalizerAnnotationCreater listens to the first found block and does nothing with it.
TEST_F(CloudLocalizerTest, TheAnnotationCreaterOnTheLocalizerListensToTheFirstFoundAndDoesNothing) {
    AddLauncher();
    filter_->requestTimeParameters.RequestInterval = 100;
    auto* creater = session_->AddComponent<CloudLocalizerAnnotationCreater>();
    // A listener made from the same object and method compares equal to the one the component
    // registers, so HasListener can ask for that exact subscription.
    const engine::Event<LocalizationResponse>::Listener listener(creater, &CloudLocalizerAnnotationCreater::CreateAnnotation);
    auto answer = [](int, const vistrel::RecordedFrameInfo& info) {
        return FoundAnswer({Block("A", "Hall", {1, 0, 3})}, info.timestampNs);
    };
    Start(artest::WriteGreyWalk(dir_, "walk.hvrec", 3, 5, answer));
    EXPECT_EQ(creater->luncher, luncher_);
    EXPECT_FALSE(luncher_->OnFirstFound.HasListener(listener)) << "subscribed before the first frame, not when created";
    ASSERT_TRUE(clock_.StepUntil([&] { return luncher_->AnyMapFound(); }, 600));
    EXPECT_TRUE(luncher_->OnFirstFound.HasListener(listener));
    // It built nothing and asked for nothing.
    EXPECT_TRUE(engine::FindObjectsOfType<vistrel::AnnotationNode>(true).empty());
    EXPECT_EQ(engine::WebSystem::Get().runningRequestCount(), 0u);
    EXPECT_TRUE(log_->Texts(engine::LogLevel::Error).empty());
    // Destroying the component must take its subscription away, or the launcher would keep calling
    // a dead object. `listener` still holds that pointer but is just compared.
    engine::DestroyImmediate(creater);
    EXPECT_FALSE(luncher_->OnFirstFound.HasListener(listener));
}

TEST_F(CloudLocalizerTest, TheAnnotationCreaterWithoutALauncherListensToNothing) {
    auto* other = engine::GameObject::Create("Other");
    auto* creater = other->AddComponent<CloudLocalizerAnnotationCreater>();
    // One step is enough to reach the moment of subscribing, which comes before the first frame;
    // with no launcher on the object it has to be skipped without a crash.
    clock_.Step();
    EXPECT_EQ(creater->luncher, nullptr);
}

}  // namespace
