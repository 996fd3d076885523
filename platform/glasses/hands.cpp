/*
 * Keeps the simulated hand tracking in one HandsState shared by the static HandTracking methods,
 * and maps gestures to and from their names. The state is built on first use and has no lock, so
 * its callers must not overlap on different threads.
 */
#include "glasses/hands.h"

#include <iterator>

namespace glasses {

namespace {
struct HandsState {
    InputSourceEnum source = InputSourceEnum::Controller;
    bool running = false;
    HandState right{HandEnum::RightHand};
    HandState left{HandEnum::LeftHand};
};
HandsState& State() {
    static HandsState s;
    return s;
}
// Indexed by the value of HandGesture, so the order must follow the enum: "grab" sits at 3, as
// Grab does.
constexpr std::string_view kGestureNames[] = {"none", "open", "point", "grab", "victory"};
}  // namespace

std::string_view GestureName(HandGesture gesture) {
    const int i = static_cast<int>(gesture);
    return i >= 0 && i < static_cast<int>(std::size(kGestureNames)) ? kGestureNames[i] : "none";
}

std::optional<HandGesture> GestureNamed(std::string_view name) {
    for (int i = 0; i < static_cast<int>(std::size(kGestureNames)); ++i)
        if (name == kGestureNames[i]) return static_cast<HandGesture>(i);
    return std::nullopt;
}

InputSourceEnum HandTracking::CurrentInputSource() { return State().source; }
void HandTracking::SetInputSource(InputSourceEnum source) {
    State().source = source;
    // Switching to the hands starts their tracking, as the glasses do.
    State().running = source == InputSourceEnum::Hands;
}
bool HandTracking::IsRunning() { return State().running; }
void HandTracking::SetRunning(bool running) { State().running = running; }

HandState* HandTracking::GetHandState(HandEnum hand) {
    if (hand == HandEnum::LeftHand) return &State().left;
    if (hand == HandEnum::RightHand) return &State().right;
    return nullptr;
}

void HandTracking::SetGesture(HandEnum hand, HandGesture gesture) {
    if (auto* s = GetHandState(hand)) s->currentGesture = gesture;
}

// Assigns into the same object, so pointers from GetHandState stay valid and show the cleared
// gesture.
void HandTracking::Reset() { State() = HandsState{}; }

}  // namespace glasses
