#pragma once
// Gesture events of the glasses' hand tracking: per frame, each hand's current gesture
// becomes a start, update or end phase on that hand's gesture event and its general event.
#include "engine/event.h"
#include "engine/object.h"
#include "glasses/hands.h"

#include <cstdint>
#include <memory>

enum class GesturePhase : int32_t { Non = -1, Start = 0, End = 1, Update = 2, Cancle = 3 };

struct NRHandState {
    glasses::HandEnum handType = glasses::HandEnum::None;
    glasses::HandGesture gestureType = glasses::HandGesture::None;
    GesturePhase phase = GesturePhase::Non;
    const glasses::HandState* nrHandState = nullptr;
};

class NRHandStateHolder {
public:
    glasses::HandEnum handType = glasses::HandEnum::None;
    glasses::HandGesture gestureType = glasses::HandGesture::None;
    GesturePhase phase = GesturePhase::Non;
    const glasses::HandState* nrHandState = nullptr;

    // The record, with the gesture the hand state shows now (none without a state).
    NRHandState ToHandState() const;
};

class NRHandTrackingEvents : public engine::Component {
public:
    using HandEvent = engine::Event<const NRHandState&>;
    HandEvent LeftHandEvent, LeftHandOpenHandEvent, LeftHandPointEvent, LeftHandGrabEvent, LeftHandVictoryEvent;
    HandEvent RightHandEvent, RightHandOpenHandEvent, RightHandPointEvent, RightHandGrabEvent, RightHandVictoryEvent;

    std::unique_ptr<NRHandStateHolder> leftHand = std::make_unique<NRHandStateHolder>();
    std::unique_ptr<NRHandStateHolder> rightHand = std::make_unique<NRHandStateHolder>();

    void OnUpdate() override;

private:
    void UpdateHand(NRHandStateHolder& holder, const glasses::HandState* state);
    void Dispatch(const NRHandState& record);
};
