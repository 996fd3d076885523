/*
 * Turns polled hand states into gesture events. OnUpdate fetches both hands, UpdateHand compares
 * each with the gesture remembered in its holder to choose the phase, and Dispatch raises the
 * gesture's own event before the hand's general one.
 */
#include "input/nr_hand_tracking_events.h"

using glasses::HandEnum;
using glasses::HandGesture;

NRHandState NRHandStateHolder::ToHandState() const {
    return {handType, nrHandState ? nrHandState->currentGesture : HandGesture::None, phase, nrHandState};
}

void NRHandTrackingEvents::OnUpdate() {
    using glasses::HandTracking;
    if (HandTracking::CurrentInputSource() != glasses::InputSourceEnum::Hands || !HandTracking::IsRunning()) return;
    UpdateHand(*leftHand, HandTracking::GetHandState(HandEnum::LeftHand));
    UpdateHand(*rightHand, HandTracking::GetHandState(HandEnum::RightHand));
}

// A null state counts as no gesture. Going from Point to Grab raises End for Point and then Start
// for Grab in the same call; going from Point to null raises only the End.
void NRHandTrackingEvents::UpdateHand(NRHandStateHolder& holder, const glasses::HandState* state) {
    const HandGesture g = state ? state->currentGesture : HandGesture::None;
    const HandEnum hand = state ? state->handEnum : HandEnum::None;
    if (g == holder.gestureType) {
        if (g == HandGesture::None) return;
        holder.nrHandState = state;
        holder.handType = hand;
        holder.phase = GesturePhase::Update;
        Dispatch(holder.ToHandState());
        return;
    }
    if (holder.gestureType != HandGesture::None) {
        holder.phase = GesturePhase::End;
        // The record of the gesture that ends, for the hand it was made with (the hand
        // state itself already shows the new gesture).
        Dispatch({holder.handType, holder.gestureType, GesturePhase::End, holder.nrHandState});
    }
    // Overwritten only after the End record was sent, which needs the old hand and gesture.
    holder.nrHandState = state;
    holder.gestureType = g;
    holder.handType = hand;
    if (g == HandGesture::None) {
        holder.phase = GesturePhase::Non;
        return;
    }
    holder.phase = GesturePhase::Start;
    Dispatch(holder.ToHandState());
}

void NRHandTrackingEvents::Dispatch(const NRHandState& record) {
    const bool left = record.handType == HandEnum::LeftHand;
    if (!left && record.handType != HandEnum::RightHand) return;
    HandEvent* byGesture[] = {nullptr,
                              left ? &LeftHandOpenHandEvent : &RightHandOpenHandEvent,
                              left ? &LeftHandPointEvent : &RightHandPointEvent,
                              left ? &LeftHandGrabEvent : &RightHandGrabEvent,
                              left ? &LeftHandVictoryEvent : &RightHandVictoryEvent};
    const int g = static_cast<int>(record.gestureType);
    // The gesture's numeric value is the table index, so the table must follow the enum's order.
    // Values outside 1 to 4 raise only the general event.
    if (g > 0 && g < 5) byGesture[g]->Invoke(record);
    (left ? LeftHandEvent : RightHandEvent).Invoke(record);
}
