/*
 * Drives a timer by hand: Update advances its clocks, then runs the scheduled actions that have
 * come due and raises a tick as seconds pass. Invoke returns a key that IsRunning and Cancle take.
 * The fixture gives each test a new timer and a list of calls, so tests can compare order as well
 * as presence. Much of the care goes into actions that change the timer, or throw, while an Update
 * is still walking through them.
 */
#include "framework/util/timer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using KestFramework::Timer;

class TimerTest : public ::testing::Test {
protected:
    // TimeMainScale is static and so outlives each timer; without this reset, a changed scale
    // would leak into later tests.
    void TearDown() override { Timer::TimeMainScale = 1; }
    Timer timer;
    std::vector<std::string> calls;
    std::function<void()> Record(const std::string& name) {
        return [this, name] { calls.push_back(name); };
    }
};

TEST_F(TimerTest, ClocksAdvanceByBothScales) {
    timer.TimeScale(0.5f);
    Timer::TimeMainScale = 2;
    timer.Update(0.25f);
    timer.Update(0.5f);
    EXPECT_FLOAT_EQ(timer.RealDeltaTime(), 0.5f);
    // The real clock ignores both scales, while the scaled delta is 0.5 * 0.5 * 2 = 0.5. Leaving
    // out the main scale would give 0.25, and leaving out the timer's own would give 1.
    EXPECT_FLOAT_EQ(timer.DeltaTime(), 0.5f);
    EXPECT_FLOAT_EQ(timer.RealTime(), 0.75f);
    EXPECT_FLOAT_EQ(timer.Time(), 0.75f);
    EXPECT_FLOAT_EQ(timer.TimeScale(), 0.5f);
}

TEST_F(TimerTest, AHalfSpeedTimerRunsAOneSecondActionAfterTwoRealSeconds) {
    timer.TimeScale(0.5f);
    timer.Update(0.5f);  // scheduling starts from the timer's current Time
    timer.Invoke(1, Record("due"));
    // The action was scheduled at scaled time 0.25 and is due at 1.25. Each update adds 0.25, so
    // three reach 1.0 and the fourth lands exactly on 1.25, which already counts as due.
    for (int i = 0; i < 3; ++i) timer.Update(0.5f);
    EXPECT_TRUE(calls.empty());
    timer.Update(0.5f);  // two real seconds since scheduling
    EXPECT_EQ(calls, (std::vector<std::string>{"due"}));
    timer.Update(10);
    EXPECT_EQ(calls.size(), 1u);  // due once
}

TEST_F(TimerTest, ZeroOrNegativeDelaysRunAtTheNextUpdateNotBefore) {
    timer.Invoke(0, Record("zero"));
    timer.Invoke(-3, Record("negative"));
    EXPECT_TRUE(calls.empty());
    // Even an update that adds no time runs them, since an action due at the current time is
    // ready.
    timer.Update(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"zero", "negative"}));
}

TEST_F(TimerTest, DueActionsRunInTheOrderTheyWereScheduled) {
    timer.Invoke(0.5f, Record("first, longer"));
    timer.Invoke(0.1f, Record("second, shorter"));
    timer.Invoke(2, Record("later"));
    timer.Invoke(0.2f, nullptr);  // an empty action is simply dropped when due
    timer.Update(1);
    // Both are due within the same update, and the longer delay still runs first: the order of the
    // Invoke calls decides, not the due times.
    EXPECT_EQ(calls, (std::vector<std::string>{"first, longer", "second, shorter"}));
    // Keys follow the Invoke calls, so 3 is "later", still waiting, and 4 is the empty action,
    // removed once due.
    EXPECT_TRUE(timer.IsRunning(3));
    EXPECT_FALSE(timer.IsRunning(4));
}

TEST_F(TimerTest, KeysStartAtOneAndAreNeverReused) {
    EXPECT_EQ(timer.Invoke(1, Record("a")), 1);
    EXPECT_EQ(timer.Invoke(1, Record("b")), 2);
    timer.Cancle(2);
    timer.Clear();
    // Neither Cancle nor Clear gives a key back, so an old key held by a caller cannot cancel a
    // newer action.
    EXPECT_EQ(timer.Invoke(1, Record("c")), 3);
}

TEST_F(TimerTest, CancleOfAKeyThatRanOrNeverExistedDoesNothing) {
    const int ran = timer.Invoke(0, Record("ran"));
    const int pending = timer.Invoke(5, Record("pending"));
    timer.Update(0.1f);
    EXPECT_FALSE(timer.IsRunning(ran));
    timer.Cancle(ran);
    timer.Cancle(999);
    // Zero can never match, as keys start at 1.
    timer.Cancle(0);
    EXPECT_TRUE(timer.IsRunning(pending));
    EXPECT_FALSE(timer.IsRunning(999));
    timer.Cancle(pending);
    EXPECT_FALSE(timer.IsRunning(pending));
    timer.Update(10);
    EXPECT_EQ(calls, (std::vector<std::string>{"ran"}));
}

TEST_F(TimerTest, ActionsThatEditTheTimerDuringAnUpdate) {
    struct Case {
        const char* name;
        std::function<void(Timer&, std::vector<std::string>&)> setup;
        std::vector<std::string> firstUpdate;
        std::vector<std::string> secondUpdate;
    };
    const std::vector<Case> cases = {
        {"an action scheduled during the walk waits for the next update",
         [](Timer& t, std::vector<std::string>& calls) {
             t.Invoke(0, [&t, &calls] {
                 calls.push_back("scheduler");
                 // This is due at once, yet it must wait; otherwise an action that reschedules
                 // itself with no delay would keep a single Update running forever.
                 t.Invoke(0, [&calls] { calls.push_back("scheduled"); });
             });
         },
         {"scheduler"},
         {"scheduled"}},
        {"a due action cancelled by an earlier one is never called",
         [](Timer& t, std::vector<std::string>& calls) {
             t.Invoke(0, [&t, &calls] {
                 calls.push_back("canceller");
                 // Key 2 is the action scheduled just below. It is already due in this walk, so
                 // the walk has to notice the removal before calling it.
                 t.Cancle(2);
             });
             t.Invoke(0, [&calls] { calls.push_back("cancelled"); });
             t.Invoke(0, [&calls] { calls.push_back("third"); });
         },
         {"canceller", "third"},
         {}},
        {"clearing stops the rest of the walk",
         [](Timer& t, std::vector<std::string>& calls) {
             t.Invoke(0, [&t, &calls] {
                 calls.push_back("clearer");
                 t.Clear();
             });
             t.Invoke(0, [&calls] { calls.push_back("cleared"); });
         },
         {"clearer"},
         {}},
        {"an action can cancel itself while running (a no-op)",
         [](Timer& t, std::vector<std::string>& calls) {
             t.Invoke(0, [&t, &calls] {
                 // The action's own key is 1, and its entry is removed before the call, so there
                 // is nothing left to cancel.
                 t.Cancle(1);
                 calls.push_back("self");
             });
         },
         {"self"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setups name keys 1 and 2 outright, which works because every case starts with a new
        // timer.
        Timer t;
        std::vector<std::string> got;
        c.setup(t, got);
        t.Update(0.1f);
        EXPECT_EQ(got, c.firstUpdate);
        // Emptied so that the second comparison sees just the calls of the second update.
        got.clear();
        t.Update(0.1f);
        EXPECT_EQ(got, c.secondUpdate);
    }
}

TEST_F(TimerTest, AThrowingActionReachesTheCallerAndTheRestRunNextUpdate) {
    timer.Invoke(0, Record("before"));
    timer.Invoke(0, [] { throw std::runtime_error("action failed"); });
    timer.Invoke(0, Record("after"));
    EXPECT_THROW(timer.Update(0.1f), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"before"}));
    EXPECT_FALSE(timer.IsRunning(2));  // removed before it ran
    EXPECT_TRUE(timer.IsRunning(3));
    // The throwing action is already gone, so this update does not throw again and goes on to
    // "after".
    timer.Update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"before", "after"}));
}

TEST_F(TimerTest, TheTickFiresOncePerWholeSecondPassed) {
    std::vector<float> ticks;
    // The next tick is measured from the whole second last reported, not from the moment of the
    // tick: at 1.2 it reports 1, and 2.4 is then 1.4 past that mark.
    timer.OnSecondCall().AddListener([&](float s) { ticks.push_back(s); });
    timer.Update(0.6f);
    EXPECT_TRUE(ticks.empty());
    timer.Update(0.6f);
    EXPECT_EQ(ticks, (std::vector<float>{1}));
    timer.Update(0.6f);  // 1.8: not more than one second past 1
    EXPECT_EQ(ticks, (std::vector<float>{1}));
    timer.Update(0.6f);  // 2.4 > 2
    EXPECT_EQ(ticks, (std::vector<float>{1, 2}));
    // A long update raises a single tick with the whole second reached.
    timer.Update(5);
    // The time is now 7.4. Seconds 3 to 6 get no tick of their own, so a listener must read the
    // value rather than count calls.
    EXPECT_EQ(ticks, (std::vector<float>{1, 2, 7}));
    timer.Update(0.5f);  // 7.9: not more than one second past 7
    EXPECT_EQ(ticks, (std::vector<float>{1, 2, 7}));
}

TEST_F(TimerTest, ExactlyOneSecondIsNotATick) {
    std::vector<float> ticks;
    timer.OnSecondCall().AddListener([&](float s) { ticks.push_back(s); });
    timer.Update(0.5f);
    // Halves add up exactly in binary, so this really tests the border: the comparison is strict,
    // and the tick for second 1 comes at 1.5.
    timer.Update(0.5f);  // exactly 1.0
    EXPECT_TRUE(ticks.empty());
    timer.Update(0.5f);
    EXPECT_EQ(ticks, (std::vector<float>{1}));
}

}  // namespace
