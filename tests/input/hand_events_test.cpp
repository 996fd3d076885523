// Hand gestures become start / update / end events per hand.
#include "input/nr_hand_tracking_events.h"
#include "support/engine_fixture.h"

#include <gmock/gmock.h>

namespace {

using glasses::HandEnum;
using glasses::HandGesture;
using glasses::HandTracking;

// Puts one NRHandTrackingEvents into a scene, sets gestures through the static HandTracking state
// and steps the clock. What the component raises in those frames lands in log_ as
// "name:gesture:phase", in call order, and the tests compare the whole log, so a wrong order or an
// extra event fails as well. The static state outlives a test, hence the reset on both sides.
class HandEventsTest : public testsupport::EngineTest {
protected:
    HandEventsTest() {
        HandTracking::Reset();
        HandTracking::SetInputSource(glasses::InputSourceEnum::Hands);
        events_ = engine::GameObject::Create("Hands")->AddComponent<NRHandTrackingEvents>();
        auto listen = [this](NRHandTrackingEvents::HandEvent& e, const char* name) {
            e.AddListener(engine::ListenerToken::New(this), [this, name](const NRHandState& s) {
                log_.push_back(std::string(name) + ":" + std::to_string(int(s.gestureType)) + ":" +
                               std::to_string(int(s.phase)));
            });
        };
        listen(events_->LeftHandEvent, "L");
        listen(events_->LeftHandPointEvent, "LPoint");
        listen(events_->LeftHandGrabEvent, "LGrab");
        listen(events_->LeftHandOpenHandEvent, "LOpen");
        listen(events_->LeftHandVictoryEvent, "LVictory");
        listen(events_->RightHandEvent, "R");
        listen(events_->RightHandPointEvent, "RPoint");
        listen(events_->RightHandGrabEvent, "RGrab");
        // Whatever the component raises in its first frame is dropped, so a test starts from an
        // empty log.
        clock_.Step();
        log_.clear();
    }
    ~HandEventsTest() override { HandTracking::Reset(); }
    NRHandTrackingEvents* events_ = nullptr;
    std::vector<std::string> log_;
};

// Gesture numbers: point 2, grab 3. Phases: Start 0, End 1, Update 2.
TEST_F(HandEventsTest, PointHeldThreeFramesStartsThenUpdates) {
    HandTracking::SetGesture(HandEnum::LeftHand, HandGesture::Point);
    clock_.StepFrames(3);
    // In a frame the gesture's own event comes before the hand's general one: phase 0 in the first
    // frame, then 2 in the next two, six entries in all.
    EXPECT_THAT(log_, testing::ElementsAre("LPoint:2:0", "L:2:0", "LPoint:2:2", "L:2:2", "LPoint:2:2", "L:2:2"));
    EXPECT_EQ(events_->leftHand->phase, GesturePhase::Update);
}

TEST_F(HandEventsTest, PointToGrabEndsThenStartsInOneFrameAndReleaseOnlyEnds) {
    HandTracking::SetGesture(HandEnum::RightHand, HandGesture::Point);
    clock_.Step();
    log_.clear();
    HandTracking::SetGesture(HandEnum::RightHand, HandGesture::Grab);
    clock_.Step();
    // The end still carries the old gesture 2; the new gesture 3 starts after it, within the same
    // step.
    EXPECT_THAT(log_, testing::ElementsAre("RPoint:2:1", "R:2:1", "RGrab:3:0", "R:3:0"));
    log_.clear();
    HandTracking::SetGesture(HandEnum::RightHand, HandGesture::None);
    clock_.StepFrames(3);
    // The end names the gesture that was let go (3), not None, and the two later frames add
    // nothing.
    EXPECT_THAT(log_, testing::ElementsAre("RGrab:3:1", "R:3:1"));
    EXPECT_EQ(events_->rightHand->phase, GesturePhase::Non);
    EXPECT_EQ(events_->rightHand->ToHandState().gestureType, HandGesture::None);
}

TEST_F(HandEventsTest, LeftBeforeRightInAFrame) {
    HandTracking::SetGesture(HandEnum::RightHand, HandGesture::Grab);
    HandTracking::SetGesture(HandEnum::LeftHand, HandGesture::Victory);
    clock_.Step();
    // The right hand was set first, so this order comes from the component and not from the order
    // of the calls.
    EXPECT_THAT(log_, testing::ElementsAre("LVictory:4:0", "L:4:0", "RGrab:3:0", "R:3:0"));
}

TEST_F(HandEventsTest, NoEventsWithTheControllerOrWithTrackingStopped) {
    HandTracking::SetInputSource(glasses::InputSourceEnum::Controller);
    HandTracking::SetGesture(HandEnum::LeftHand, HandGesture::Point);
    clock_.StepFrames(2);
    HandTracking::SetInputSource(glasses::InputSourceEnum::Hands);
    HandTracking::SetRunning(false);
    clock_.StepFrames(2);
    EXPECT_TRUE(log_.empty());
    HandTracking::SetRunning(true);
    // The point set under the controller is still set, so it begins here with phase 0.
    clock_.Step();
    EXPECT_THAT(log_, testing::ElementsAre("LPoint:2:0", "L:2:0"));
}

}  // namespace
