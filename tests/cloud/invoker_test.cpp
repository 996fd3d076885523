// The per-frame invoker and the request runner on top of it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/invoker.h"
#include "cloud/oc_request.h"
#include "cloud/web_request.h"
#include "cloud_fixture.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/web/web_request.h"

namespace cloudtest {
namespace {

using engine::LogLevel;
using Vistrel::Invoker;

// The walk is driven by the invoker object on a player platform and by the engine's
// per-frame hook in the editor; every rule holds for both.
class InvokerTest : public CloudTest, public ::testing::WithParamInterface<engine::RuntimePlatform> {
protected:
    // The platform is set after the base SetUp, so the test parameter wins over whatever platform
    // that call left behind.
    void SetUp() override {
        CloudTest::SetUp();
        engine::Application::SetPlatform(GetParam());
    }
    bool editor() const { return engine::Application::isEditor(); }
};

TEST_P(InvokerTest, ThePollRunsEveryFrameUntilItIsDone) {
    int calls = 0;
    // Calls 1 and 2 return false and keep the poll pending; call 3 returns true and removes it.
    // Two of the five stepped frames are left over, so a count that stays at 3 shows that a
    // finished poll is not called again.
    Invoker::Invoke([&] { return ++calls == 3; });
    EXPECT_EQ(Invoker::PendingCount(), 1u);
    EXPECT_EQ(calls, 0) << "nothing runs before the next frame";
    clock_.StepFrames(5);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Invoker::PendingCount(), 0u);
}

TEST_P(InvokerTest, OnlyAPlayerPlatformGetsThePersistentInvokerObject) {
    Invoker::Invoke([] { return true; });
    // The second poll shows that the object is reused: on a player platform two Invoke calls still
    // leave one invoker.
    Invoker::Invoke([] { return true; });
    const auto invokers = engine::FindObjectsOfType<Invoker>(true);
    if (editor()) {
        EXPECT_TRUE(invokers.empty());
        EXPECT_EQ(Invoker::Instance(), nullptr);
    } else {
        ASSERT_EQ(invokers.size(), 1u) << "made once";
        EXPECT_EQ(Invoker::Instance(), invokers[0]);
        EXPECT_EQ(invokers[0]->gameObject()->name(), "Invoker");
        EXPECT_TRUE(invokers[0]->gameObject()->scene()->isPersistent());
    }
    clock_.StepFrames(2);
    EXPECT_EQ(Invoker::PendingCount(), 0u);
}

// Registering from inside a running poll changes the list while it is being walked. The outer poll
// runs in the single step, adds the inner one, and the walk must still reach it. A walk that fixed
// its end before starting would record one call instead of two.
TEST_P(InvokerTest, APollAddedDuringAWalkRunsInThatWalk) {
    std::vector<std::pair<std::string, long long>> calls;
    Invoker::Invoke([&] {
        calls.emplace_back("outer", engine::Time::frameCount());
        Invoker::Invoke([&] {
            calls.emplace_back("inner", engine::Time::frameCount());
            return true;
        });
        return true;
    });
    clock_.Step();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "outer");
    EXPECT_EQ(calls[1].first, "inner");
    EXPECT_EQ(calls[0].second, calls[1].second);
    EXPECT_EQ(Invoker::PendingCount(), 0u);
}

TEST_P(InvokerTest, AThrowingPollIsLoggedStaysAndRunsNextFrame) {
    engine::ScopedCapture log;
    int throwing = 0, after = 0;
    Invoker::Invoke([&]() -> bool {
        if (++throwing == 1) throw std::runtime_error("poll broke once");
        return true;
    });
    // Registered after the throwing poll, so it is reached in the first frame only if the
    // exception is caught around each poll and not around the whole walk.
    Invoker::Invoke([&] { return ++after > 0; });
    clock_.Step();
    EXPECT_EQ(throwing, 1);
    EXPECT_EQ(after, 1) << "the walk goes on past the throwing poll";
    EXPECT_EQ(log->Texts(LogLevel::Error), std::vector<std::string>{"poll broke once"});
    // A throw counts as "not done": the second poll returned true and is gone, while the first
    // stays and gets its second call in the next step.
    EXPECT_EQ(Invoker::PendingCount(), 1u);
    clock_.Step();
    EXPECT_EQ(throwing, 2);
    EXPECT_EQ(Invoker::PendingCount(), 0u);
}

TEST_P(InvokerTest, PollsKeepTheirOrderAcrossRemovals) {
    std::vector<int> order;
    // Each poll copies i, since the loop variable no longer exists when the frames run. The first
    // walk records 0, 1, 2, 3 and drops 0 and 2; the second records 1, 3, so removing entries
    // neither skips nor reorders the ones that remain.
    for (int i = 0; i < 4; ++i) Invoker::Invoke([&order, i] {
        order.push_back(i);
        return i % 2 == 0;  // 0 and 2 finish in the first walk
    });
    clock_.Step();
    clock_.Step();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 1, 3}));
}

TEST_P(InvokerTest, AnEmptyPollIsIgnored) {
    Invoker::Invoke(nullptr);
    // Read without stepping a frame, so the empty poll is shown to be turned away by Invoke itself
    // and not removed by a later walk.
    EXPECT_EQ(Invoker::PendingCount(), 0u);
}

// The name function labels every platform other than Android "Editor". GoogleTest needs unique
// names within a suite, so a further platform in the list needs its own label here.
INSTANTIATE_TEST_SUITE_P(Platforms, InvokerTest,
                         ::testing::Values(engine::RuntimePlatform::LinuxEditor, engine::RuntimePlatform::Android),
                         [](const auto& info) { return std::string(info.param == engine::RuntimePlatform::Android ? "Android" : "Editor"); });

// The connection belongs to one engine: when it ends, its polls go with it, and the next
// engine is connected afresh.
TEST(InvokerEngineTest, AnEndedEngineDropsItsPollsAndTheNextEngineIsConnected) {
    // There is no fixture here: the test builds its engines itself so that each one's lifetime is
    // a block, and it has to choose the platform on its own.
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    int stale = 0;
    {
        engine::Engine first;
        engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Test/Start");
        Invoker::Invoke([&] { return ++stale < 0; });  // never done
        engine::ManualClock(first).Step();
        EXPECT_EQ(stale, 1);
    }
    // Checked between the two blocks, after the first engine is destroyed and before the second
    // exists.
    EXPECT_EQ(Invoker::PendingCount(), 0u);
    EXPECT_EQ(Invoker::Instance(), nullptr);
    {
        engine::Engine second;
        // The scene is loaded by name without a second Register call, so the test relies on the
        // registration made under the first engine.
        engine::SceneManager::LoadStartScene("Test/Start");
        int fresh = 0;
        Invoker::Invoke([&] { return ++fresh == 1; });
        ASSERT_NE(Invoker::Instance(), nullptr);
        engine::ManualClock(second).Step();
        EXPECT_EQ(fresh, 1);
        // The old poll would have raised this to 2 had it survived into the second engine's frame.
        EXPECT_EQ(stale, 1);
    }
    // The platform setting is static and outlasts both engines, so it is put back to the editor by
    // hand.
    engine::Application::SetPlatform(engine::RuntimePlatform::LinuxEditor);
}

class RunnerTest : public CloudTest {};

TEST_F(RunnerTest, WithoutAnEngineRequestSendInternalLogsAndNeverCallsBack) {
    engine::ScopedCapture log;
    // The inner request pointer is left unset, which is the case under test. Both callbacks set
    // the same flag, so either one being called fails the test.
    Vistrel::WebRequest request;
    bool called = false;
    request.SendInternal([&](engine::WebRequest&) { called = true; }, [&](float) { called = true; });
    EXPECT_EQ(log->Texts(LogLevel::Error), std::vector<std::string>{"Null Request Error."});
    EXPECT_EQ(Invoker::PendingCount(), 0u);
    clock_.StepFrames(3);
    EXPECT_FALSE(called);
}

TEST_F(RunnerTest, ProgressRunsEveryFrameUpToTheDoneFrameAndBeforeCompletion) {
    testsupport::TempDir dir;
    WriteText(dir.path() / "body.bin", std::string(200'000, 'x'));
    const std::string url = cloud().AddFile("/runner/body.bin", dir.path() / "body.bin");
    // A delayed answer keeps the request running over several frames.
    refcloud::Fault slow;
    slow.delayMs = 1000;
    cloud().SetFault("/runner/body.bin", slow);

    struct Event {
        std::string what;
        long long frame;
        float progress;
    };
    std::vector<Event> events;
    Vistrel::WebRequest request;
    request.request = engine::WebRequest::Get(url);
    // Headers go into headerDic before SendInternal, which copies them onto the engine request;
    // the check after the call reads one back from there.
    request.headerDic["X-Halvane-Test"] = "1";
    // Keeps the engine request alive past its completion callback, so its state can be compared:
    // not yet disposed inside the callback, disposed once the run is idle.
    std::shared_ptr<engine::WebRequest> seen;
    request.SendInternal(
        [&](engine::WebRequest& done) {
            events.push_back({"complete", engine::Time::frameCount(), 0});
            EXPECT_TRUE(done.isDone());
            EXPECT_FALSE(done.isDisposed());
            EXPECT_EQ(done.result(), engine::WebRequest::Result::Success) << done.error();
            seen = done.shared_from_this();
        },
        [&](float p) { events.push_back({"progress", engine::Time::frameCount(), p}); });
    EXPECT_EQ(request.request->GetRequestHeader("X-Halvane-Test"), "1");
    ASSERT_TRUE(RunUntilIdle());

    // Two progress events and one completion are the least that lets the checks below index from
    // the end and compare one pair of neighbouring frames.
    ASSERT_GE(events.size(), 3u);
    const Event& last = events.back();
    EXPECT_EQ(last.what, "complete");
    EXPECT_EQ(events[events.size() - 2].what, "progress");
    EXPECT_EQ(events[events.size() - 2].frame, last.frame) << "the done frame reports progress first";
    EXPECT_EQ(events[events.size() - 2].progress, 1.0f);
    // Stops before the last event, which is the completion and shares its frame with the final
    // progress call. With three events only i = 1 is compared.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].what, "progress");
        EXPECT_EQ(events[i].frame, events[i - 1].frame + 1) << "one progress call per frame, no frame skipped";
    }
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->isDisposed()) << "disposed right after completion";
}

TEST_F(RunnerTest, ThrowingCallbacksAreLoggedAndTheRequestStillFinishes) {
    engine::ScopedCapture log;
    Vistrel::WebRequest request;
    request.request = engine::WebRequest::Get(cloud().BaseUrl() + "/files/none");
    int progressCalls = 0;
    request.SendInternal([](engine::WebRequest&) { throw std::runtime_error("completion broke"); },
                         [&](float) {
                             // Counted before the throw, so the number of logged errors can be
                             // matched to the number of calls however many frames the request
                             // takes.
                             ++progressCalls;
                             throw std::runtime_error("progress broke");
                         });
    ASSERT_TRUE(RunUntilIdle());
    // The request is disposed although its completion callback threw, so cleanup does not depend
    // on the callback returning normally.
    EXPECT_TRUE(request.request->isDisposed());
    EXPECT_EQ(log->Count(LogLevel::Error, "progress broke"), static_cast<size_t>(progressCalls));
    EXPECT_EQ(log->Count(LogLevel::Error, "completion broke"), 1u);
}

TEST_F(RunnerTest, ARequestObjectSendsOneRequestAtATime) {
    Vistrel::Network::OC::GetContentRequest request(Halvane::ConfigTool::OCConfig::ocConfig);
    request.contentId = "841ec825-5a4e-485c-b125-f6565625b3fc";
    int completions = 0;
    auto count = [&](engine::WebRequest& done) {
        EXPECT_EQ(done.responseCode(), 200) << done.error();
        ++completions;
    };
    ASSERT_TRUE(request.Send(count, nullptr));
    // No frame is stepped between the two calls, so the first request cannot have completed. The
    // refused call must leave no callback behind either: completions is 1 after the run, not 2.
    EXPECT_FALSE(request.Send(count, nullptr)) << "the first one is still running";
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(completions, 1);
    // Done: the same object may send again, signed afresh.
    ASSERT_TRUE(request.Send(count, nullptr));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(completions, 2);
    // Three of the four steps above that call Send or wait are not enough to tell; the server's
    // log settles it: three Send calls, one refused, two requests received.
    EXPECT_EQ(cloud().RequestLog().size(), 2u);
}

TEST_F(RunnerTest, DestroyingTheRequestObjectAbortsItsRequest) {
    // Declared outside the block because the completion callback writes to it when or after the
    // request object is destroyed.
    std::string error;
    {
        refcloud::Fault slow;
        // The long delay keeps the answer from arriving before the block ends, so the destructor
        // meets a request that is still running.
        slow.delayMs = 2000;
        cloud().SetFault("/files/slow", slow);
        Vistrel::WebRequest request;
        request.request = engine::WebRequest::Get(cloud().BaseUrl() + "/files/slow");
        request.SendInternal([&](engine::WebRequest& done) { error = done.error(); }, nullptr);
    }
    ASSERT_TRUE(RunUntilIdle());
    // The completion callback is still called after an abort, and it learns of the abort from the
    // error text.
    EXPECT_EQ(error, "Request aborted");
}

}  // namespace
}  // namespace cloudtest
