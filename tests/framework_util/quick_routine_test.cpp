/*
 * Checks coroutine helpers that wait for a condition, a frame or a time and then run an action
 * once. Each action notes the frame number it ran in, so the tests compare frame lists, while the
 * fixture's clock moves frames by hand.
 */
#include "framework/util/quick_routine.h"

#include "support/engine_fixture.h"

namespace {

using KestFramework::QuickRoutine;

// An empty component, needed because StartCoroutine is called on one.
struct Host : engine::Component {};

class QuickRoutines : public testsupport::EngineTest {
protected:
    Host* host_ = engine::GameObject::Create("host")->AddComponent<Host>();
    std::vector<long long> ran_;
    std::function<void()> Note() {
        return [this] { ran_.push_back(engine::Time::frameCount()); };
    }
};

TEST_F(QuickRoutines, AConditionAlreadyTrueActsAtTheFirstCheck) {
    clock_.Step();
    host_->StartCoroutine(QuickRoutine::WaitUntil([] { return true; }, Note()));
    EXPECT_TRUE(ran_.empty()) << "the first check is the frame's routine step";
    clock_.Step();
    // The routine starts in frame 1, after one step, so its first check falls in frame 2.
    EXPECT_EQ(ran_, (std::vector<long long>{2}));
}

TEST_F(QuickRoutines, EachWaitActsOnceWhenItEnds) {
    bool open = false;
    host_->StartCoroutine(QuickRoutine::WaitUntil([&] { return open; }, Note()));
    host_->StartCoroutine(QuickRoutine::WaitWhile([&] { return !open; }, Note()));
    host_->StartCoroutine(QuickRoutine::WaitNextFrame(Note()));
    host_->StartCoroutine(QuickRoutine::WaitForSecends(0.5f, Note()));
    host_->StartCoroutine(QuickRoutine::WaitUntil([] { return true; }, nullptr));  // no action: fine
    for (int i = 0; i < 3; ++i) clock_.Step(0.1);
    EXPECT_EQ(ran_, (std::vector<long long>{1})) << "only the next-frame wait so far";
    open = true;
    clock_.Step(0.1);
    // The condition opens after frame 3, so both condition waits end in frame 4.
    EXPECT_EQ(ran_, (std::vector<long long>{1, 4, 4}));
    clock_.Step(0.1);
    // Frame 6 is run to show that no finished wait acts again.
    clock_.Step(0.1);
    EXPECT_EQ(ran_, (std::vector<long long>{1, 4, 4, 5})) << "0.5 s of scaled time after five frames of 0.1 s";
}

}  // namespace
