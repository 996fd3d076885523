/*
 * Checks when coroutines resume, and when they stop and are freed, by stepping a manual clock one
 * frame at a time. The fixture loads an empty start scene and puts a Host component on one object;
 * the tests start routines on that component and compare the frame numbers the routines record.
 * Routines write through references, so the vectors and flags they are given must outlive them.
 */
#include "engine/engine.h"
#include "engine/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using engine::Routine;

struct Host : engine::Component {};

// Counts live routine frames: proves that stopping a routine frees it.
struct Counted {
    // Shared by the whole process. Tests expect exactly 1 or 0, so each one must leave no counted
    // frame behind.
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

// The clock is built from the engine, so engine_ must be declared before clock_: members are
// constructed in that order and destroyed in reverse.
class Routines : public ::testing::Test {
protected:
    void SetUp() override {
        engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Test/Start");
        go_ = engine::GameObject::Create("host");
        host_ = go_->AddComponent<Host>();
    }
    engine::Engine engine_;
    engine::ManualClock clock_{engine_};
    engine::GameObject* go_ = nullptr;
    Host* host_ = nullptr;
    std::vector<long long> frames_;
};

// Records the frame it starts in and then one entry per wait, so n waits give n + 1 entries.
Routine NextFrames(std::vector<long long>& out, int n) {
    out.push_back(engine::Time::frameCount());
    for (int i = 0; i < n; ++i) {
        co_await engine::NextFrame{};
        out.push_back(engine::Time::frameCount());
    }
}

TEST_F(Routines, RunsToFirstWaitAtOnceThenOncePerFrame) {
    clock_.Step();  // frame 1
    host_->StartCoroutine(NextFrames(frames_, 3));
    EXPECT_EQ(frames_, (std::vector<long long>{1}));
    // Five steps against three waits: the routine records frames 2, 3 and 4 and is over before
    // frames 5 and 6.
    clock_.StepFrames(5);
    EXPECT_EQ(frames_, (std::vector<long long>{1, 2, 3, 4}));
}

TEST_F(Routines, NextFrameIssuedBeforeTheRoutineStepStillWaitsForTheNextFrame) {
    struct Starter : engine::Component {
        std::vector<long long>* out;
        void OnUpdate() override {
            if (engine::Time::frameCount() == 1) StartCoroutine(NextFrames(*out, 1));
        }
    };
    // The routine starts inside OnUpdate of frame 1. If its wait were met later in that same
    // frame, the result would be 1, 1 and not 1, 2.
    go_->AddComponent<Starter>()->out = &frames_;
    clock_.StepFrames(3);
    EXPECT_EQ(frames_, (std::vector<long long>{1, 2}));
}

Routine Seconds(std::vector<long long>& out, double s, bool real) {
    if (real) co_await engine::WaitForSecondsRealtime(s);
    else co_await engine::WaitForSeconds(s);
    out.push_back(engine::Time::frameCount());
}

TEST_F(Routines, ScaledAndRealSecondsFollowTheirClock) {
    engine::Time::SetTimeScale(0.5f);
    host_->StartCoroutine(Seconds(frames_, 0.25, false));  // needs 5 frames of 0.1 s at half speed
    std::vector<long long> real;
    host_->StartCoroutine(Seconds(real, 0.25, true));      // needs 3 frames of 0.1 s
    // Each step adds 0.05 s of scaled time, so 0.25 s is reached at step 5. Real time stands at
    // 0.2 s after two steps and 0.3 s after three, which passes 0.25 s.
    for (int i = 0; i < 8; ++i) clock_.Step(0.1);
    EXPECT_EQ(frames_, (std::vector<long long>{5}));
    EXPECT_EQ(real, (std::vector<long long>{3}));
}

TEST_F(Routines, ConditionsAreCheckedEachFrame) {
    bool flag = false;
    // The state comes in as parameters and not as captures: a coroutine frame keeps its
    // parameters, while captures live in the lambda object, which a resumed routine may outlive.
    auto r = [](bool& f, std::vector<long long>& out) -> Routine {
        co_await engine::WaitUntil([&f] { return f; });
        out.push_back(engine::Time::frameCount());
        co_await engine::WaitWhile([&f] { return f; });
        out.push_back(engine::Time::frameCount());
    };
    host_->StartCoroutine(r(flag, frames_));
    clock_.StepFrames(2);
    // Frame 3 ends the first wait, but the flag is still true, so the second wait holds until it
    // is cleared for frame 4.
    flag = true;
    clock_.Step();
    flag = false;
    clock_.Step();
    EXPECT_EQ(frames_, (std::vector<long long>{3, 4}));
}

Routine Inner(std::vector<long long>& out) {
    co_await engine::NextFrame{};
    out.push_back(engine::Time::frameCount());
}

// The added 100 marks the entries of the outer routine: started in frame 1, the inner one records
// 2 and the outer one 102 in that same frame 2.
Routine Outer(std::vector<long long>& out) {
    co_await Inner(out);
    out.push_back(100 + engine::Time::frameCount());
}

TEST_F(Routines, AwaitingARoutineRunsItInlineAndContinuesInTheSameFrame) {
    clock_.Step();
    host_->StartCoroutine(Outer(frames_));
    clock_.StepFrames(2);
    EXPECT_EQ(frames_, (std::vector<long long>{2, 102}));
}

TEST_F(Routines, AwaitingAStartedRoutineOrAnOperation) {
    auto first = host_->StartCoroutine(NextFrames(frames_, 2));
    std::vector<long long> after;
    auto waiter = [](std::shared_ptr<engine::Coroutine> c, std::vector<long long>& out) -> Routine {
        co_await c;
        out.push_back(engine::Time::frameCount());
    };
    host_->StartCoroutine(waiter(first, after));
    clock_.StepFrames(4);
    EXPECT_TRUE(first->IsDone());
    ASSERT_EQ(after.size(), 1u);
    // The waiter may resume in the frame the first routine ends or in a later one; the test fixes
    // only that it isn't earlier.
    EXPECT_GE(after[0], frames_.back());
}

// Its condition is never true, so only stopping the routine can end it. The Counted local lives in
// the coroutine frame and is destroyed with it.
Routine Holding(bool& reachedEnd) {
    Counted c;
    co_await engine::WaitUntil([] { return false; });
    reachedEnd = true;
}

TEST_F(Routines, DeactivatingTheObjectStopsAndFreesItsRoutines) {
    bool end = false;
    // The handle is still held when the count must drop to 0, so the stop itself has to free the
    // frame, not the release of the last handle.
    auto r = host_->StartCoroutine(Holding(end));
    EXPECT_EQ(Counted::alive, 1);
    go_->SetActive(false);
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_TRUE(r->IsDone());
    go_->SetActive(true);
    // Reactivating the object must not revive the stopped routine.
    clock_.StepFrames(2);
    EXPECT_FALSE(end);
}

TEST_F(Routines, DestroyingTheComponentStopsItsRoutines) {
    bool end = false;
    host_->StartCoroutine(Holding(end));
    engine::Destroy(host_);
    // The step leaves room for a destruction that takes effect only as the frame advances.
    clock_.Step();
    EXPECT_EQ(Counted::alive, 0);
}

TEST_F(Routines, ARoutineMayStopItself) {
    auto r = [](Host* h, std::vector<long long>& out) -> Routine {
        co_await engine::NextFrame{};
        // The stop comes from inside the running routine, so its frame must last until control
        // leaves it: the next line still records 1, and the wait after it never returns.
        h->StopAllCoroutines();
        out.push_back(1);
        co_await engine::NextFrame{};
        out.push_back(2);
    };
    host_->StartCoroutine(r(host_, frames_));
    clock_.StepFrames(3);
    EXPECT_EQ(frames_, (std::vector<long long>{1}));
}

TEST_F(Routines, AnExceptionEndsTheRoutineWithAnErrorLog) {
    engine::ScopedCapture cap;
    auto r = []() -> Routine {
        co_await engine::NextFrame{};
        throw std::runtime_error("boom");
    };
    auto c = host_->StartCoroutine(r());
    // The exception must not escape from the step; it surfaces only as a finished routine and a
    // log entry.
    clock_.StepFrames(2);
    EXPECT_TRUE(c->IsDone());
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "boom"));
}

TEST_F(Routines, InactiveObjectCannotStartRoutines) {
    engine::ScopedCapture cap;
    go_->SetActive(false);
    EXPECT_EQ(host_->StartCoroutine(NextFrames(frames_, 1)), nullptr);
    // A refused routine must not run even its first part, which would have recorded the current
    // frame.
    EXPECT_TRUE(frames_.empty());
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "inactive"));
}

}  // namespace
