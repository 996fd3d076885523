#pragma once
// Hand tracking of the (simulated) glasses: which input source is current (the controller
// or the hands), whether hand tracking runs, and each hand's state with its current
// gesture. The scripted user and tests set them; readers see them on the main thread.
#include <optional>
#include <string_view>

namespace glasses {

enum class HandEnum { None = -1, RightHand = 0, LeftHand = 1 };
enum class HandGesture { None = 0, OpenHand = 1, Point = 2, Grab = 3, Victory = 4 };
enum class InputSourceEnum { Hands = 0, Controller = 1 };

// "none", "open", "point", "grab", "victory" (scripts and reports name gestures so).
std::string_view GestureName(HandGesture gesture);
std::optional<HandGesture> GestureNamed(std::string_view name);

struct HandState {
    HandEnum handEnum = HandEnum::None;
    HandGesture currentGesture = HandGesture::None;
};

class HandTracking {
public:
    static InputSourceEnum CurrentInputSource();
    static void SetInputSource(InputSourceEnum source);
    static bool IsRunning();
    static void SetRunning(bool running);
    // The state of the left or right hand (the same object for the whole run); null for
    // HandEnum::None.
    static HandState* GetHandState(HandEnum hand);
    static void SetGesture(HandEnum hand, HandGesture gesture);
    // Controller as the source, tracking stopped, no gestures.
    static void Reset();
};

}  // namespace glasses
