/*
 * Runs the session, its frame player and the buffer and camera helpers on a clock that moves only
 * when a test steps it. A session test sets up the recording or the picker, activates the session
 * and then steps, since assembly happens during a step. Results are read from the list of state
 * changes, the session's reason for breaking and its latest frame. Recordings are generated for
 * each test, and the damaged ones are the same files shortened by a few bytes. The last two tests
 * need no session and use BufferPool and CameraParameters directly.
 */
#include "ar_fixture.h"

#include "arengine/ar_camera_manager.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

using namespace vistrel;
using artest::ARTest;
using S = ARSessionState;

TEST_F(ARTest, WithoutAnAvailableSourceTheSessionBreaksAndSaysWhy) {
    session_->SetActive(true);
    clock_.Step();
    EXPECT_EQ(states_, (std::vector<S>{S::Assembling, S::Broken}));
    // The history also holds the initial state, which the observed list in `states_` lacks because
    // it records changes.
    EXPECT_EQ(ar_->StateHistory(), (std::vector<S>{S::UnInitialized, S::Assembling, S::Broken}));
    EXPECT_EQ(ar_->Assembly(), nullptr);
    // Every candidate's reason, in object order.
    EXPECT_NE(ar_->BrokenReason().find("vistrel.CameraDeviceFrameSource: no camera device at"), std::string::npos)
        << ar_->BrokenReason();
    EXPECT_NE(ar_->BrokenReason().find("vistrel.ARCoreFrameSource: needs an Android phone"), std::string::npos);
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "ARSession.Assemble: no frame source is available"));
}

TEST_F(ARTest, PickerSendsTheSessionToTheRecordingAndFramesMakeItRun) {
    PlayRecording(artest::WriteGreyWalk(dir_, "walk.hvrec", 5, 10, artest::NoAnswer));
    session_->SetActive(true);
    clock_.Step();
    EXPECT_EQ(ar_->Assembly(), player_);
    // One step is enough for a short recording: it assembles the source and delivers the first
    // frame, and that frame moves Ready on to Running.
    EXPECT_EQ(states_, (std::vector<S>{S::Assembling, S::Ready, S::Running}));
    EXPECT_EQ(ar_->motionTrackingStatus(), MotionTrackingStatus::Tracking);
    ARCameraManager manager;
    std::vector<CameraConfiguration> configs;
    ASSERT_TRUE(manager.TryGetConfigurations(configs));
    EXPECT_EQ(configs, (std::vector<CameraConfiguration>{{64, 48}}));
    EXPECT_TRUE(manager.subsystemRunning());

    // Pausing and resuming take effect without a clock step, and the session returns straight to
    // Running without assembling again.
    engine_.SendPause(true);
    engine_.SendPause(false);
    EXPECT_EQ(states_, (std::vector<S>{S::Assembling, S::Ready, S::Running, S::Paused, S::Running}));
}

TEST_F(ARTest, FrameSourceDisabledAndNoPlayerIsBroken) {
    picker_->FrameSource = ARComponentPicker::PickStrategy::Disable;
    // The player gets a readable file, so the Broken state comes from the picker's Disable
    // strategy and not from a damaged recording.
    player_->FilePath = artest::WriteGreyWalk(dir_, "walk.hvrec", 2, 10, artest::NoAnswer);
    session_->SetActive(true);
    clock_.Step();
    EXPECT_EQ(ar_->State(), S::Broken);
}

TEST_F(ARTest, DamagedRecordingBreaksTheSessionWithTheReadersReason) {
    const std::string good = artest::WriteGreyWalk(dir_, "walk.hvrec", 4, 10, artest::NoAnswer);
    // Ten bytes are fewer than one picture, so the cut falls inside the last frame, which is
    // number 3 of 4 counted from zero.
    std::filesystem::resize_file(good, std::filesystem::file_size(good) - 10);
    PlayRecording(good);
    session_->SetActive(true);
    clock_.Step();
    EXPECT_EQ(ar_->State(), S::Broken);
    EXPECT_NE(ar_->BrokenReason().find("vistrel.FramePlayer: recording " + good + ": cut off in frame 3 of 4"),
              std::string::npos)
        << ar_->BrokenReason();
}

// A long walk is indexed off the main thread: the session stays Assembling (never falling
// back to a camera) until the index is ready, then plays from the first frame; a long walk
// that is damaged still breaks the session with the reader's reason.
TEST_F(ARTest, ALongRecordingIsIndexedOffTheMainThreadWhileTheSessionWaits) {
    // The count is tied to the player's own threshold, so the recording stays long enough for
    // background indexing if that constant changes. Pictures of 8 x 6 keep such a long file small.
    const int frames = static_cast<int>(FramePlayer::kIndexOffThreadFrom) + 200;
    const std::string walk = artest::WriteGreyWalk(dir_, "long.hvrec", frames, 30, artest::NoAnswer, 8, 6);
    const std::string damaged = artest::WriteGreyWalk(dir_, "damaged.hvrec", frames, 30, artest::NoAnswer, 8, 6);
    std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) - 10);
    struct Case {
        std::string path;
        std::vector<S> states;
    } cases[] = {{walk, {S::Assembling, S::Ready, S::Running}}, {damaged, {S::Assembling, S::Broken}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case expects a state list that begins with Assembling, so it needs a session of its
        // own.
        BuildSession();
        PlayRecording(c.path);
        // Cameras stay candidates: had the session not waited, it would have tried them.
        picker_->FrameSource = ARComponentPicker::PickStrategy::FirstAvailableActiveChild;
        session_->SetActive(true);
        int steps = 0;
        // The step comes before the test because the session is not yet Assembling until the clock
        // has moved. Indexing takes real time while the clock is simulated, so the number of steps
        // varies between runs; the cap turns a stuck index into a failure instead of a hang.
        do clock_.Step(1.0 / 60);
        while (ar_->State() == S::Assembling && ++steps < 100000);
        EXPECT_EQ(states_, c.states);
        if (c.states.back() == S::Running) {
            EXPECT_EQ(ar_->Assembly(), player_);
            // The steps spent waiting do not count as playing time: however many there were,
            // playback opens on frame 0.
            EXPECT_EQ(ar_->LatestFrame().index(), 0u);
            EXPECT_EQ(player_->Recording()->frameCount(), static_cast<std::size_t>(frames));
        } else {
            EXPECT_NE(ar_->BrokenReason().find(fmt::format("vistrel.FramePlayer: recording {}: cut off in frame {} of {}",
                                                           c.path, frames - 1, frames)),
                      std::string::npos)
                << ar_->BrokenReason();
        }
    }
}

TEST_F(ARTest, PlayerPacesFramesByTheirTimestampsOnTheEngineClock) {
    // 10 fps replayed at 60 Hz: frame k arrives in the first engine frame at least k/10 s
    // after the first, the same way every run.
    PlayRecording(artest::WriteGreyWalk(dir_, "walk.hvrec", 6, 10, artest::NoAnswer));
    std::vector<std::pair<long long, std::size_t>> seen;
    session_->SetActive(true);
    clock_.Step();  // assembles, shows frame 0
    const long long startFrame = engine::Time::frameCount();
    long long lastCount = ar_->FramesReceived();
    seen.emplace_back(0, ar_->LatestFrame().index());
    for (int i = 0; i < 60; ++i) {
        clock_.Step(1.0 / 60);
        // A change in the received count marks a new frame, so engine frames that deliver nothing
        // add no entry.
        if (ar_->FramesReceived() != lastCount) {
            lastCount = ar_->FramesReceived();
            seen.emplace_back(engine::Time::frameCount() - startFrame, ar_->LatestFrame().index());
        }
    }
    ASSERT_EQ(seen.size(), 6u);
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].second, k);
        // At 60 steps a second, 0.1 s is six engine frames, so recorded frame 3 is expected near
        // engine frame 18. The margin of one absorbs rounding when a timestamp falls on the edge
        // of a step.
        EXPECT_NEAR(static_cast<double>(seen[k].first), 6.0 * k, 1.0) << "frame " << k;
    }
    // The last frame is due after 0.5 s and the loop runs for a full second, so the player has
    // time to finish.
    EXPECT_TRUE(player_->Finished());
    EXPECT_EQ(player_->FramesSkipped(), 0);
}

// A slow engine skips overtaken frames instead of queueing them.
TEST_F(ARTest, SlowEngineFramesSkipOvertakenRecordedFrames) {
    PlayRecording(artest::WriteGreyWalk(dir_, "walk.hvrec", 10, 10, artest::NoAnswer));
    session_->SetActive(true);
    clock_.Step(0.001);
    clock_.Step(0.35);  // frames 1..3 are due: only 3 is shown
    EXPECT_EQ(ar_->LatestFrame().index(), 3u);
    // Frames 1 and 2 were overtaken. The two frames received are 0, from the first step, and 3.
    EXPECT_EQ(player_->FramesSkipped(), 2);
    EXPECT_EQ(ar_->FramesReceived(), 2);
}

TEST(BufferPool, IsBoundedAndReusesItsBuffersOnceWarm) {
    BufferPool pool(16, 2);
    auto a = pool.tryAcquire();
    auto b = pool.tryAcquire();
    ASSERT_TRUE(a && b);
    // With both buffers handed out the pool returns null; it neither waits nor grows past its
    // limit.
    EXPECT_EQ(pool.tryAcquire(), nullptr);
    EXPECT_TRUE(a->copyFromByteArray("0123456789", 10));
    // The 17 bytes exceed the capacity of 16. The copy is refused whole, so the size stays at the
    // 10 bytes copied before.
    EXPECT_FALSE(a->copyFromByteArray(std::string(17, 'x').data(), 17));
    EXPECT_EQ(a->size(), 10u);
    // The address is kept for comparison only, since the handle is about to be given back.
    Buffer* raw = a.get();
    a.reset();
    // `b` is still held, so the buffer just returned is the only one free. It comes back with its
    // size reset to 0, and the pool has still created just two.
    auto c = pool.tryAcquire();
    EXPECT_EQ(c.get(), raw);
    EXPECT_EQ(c->size(), 0u);
    EXPECT_EQ(pool.created(), 2u);
    // A buffer outliving its pool is freed with its last handle.
    auto survivor = std::make_unique<BufferPool>(8, 1)->tryAcquire();
    // The pool was a temporary and is gone by now, while the handle still reaches a valid buffer.
    EXPECT_EQ(survivor->capacity(), 8u);
}

TEST(CameraParameters, ScalingScalesTheIntrinsics) {
    CameraParameters p(1280, 720, {1000, 1000, 640, 360});
    // Both sides are halved, so the focal lengths and the principal point halve with them.
    EXPECT_EQ(p.Scaled(640, 360).intrinsics(), (Intrinsics{500, 500, 320, 180}));
}
