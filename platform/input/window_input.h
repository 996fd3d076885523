#pragma once
// The window's typed events (engine/input_events.h) as the controls of the input system's
// devices: each key, mouse button, gamepad button and gamepad axis reaches one control
// (a gamepad's d-pad buttons and stick axes one component of a 2-D control). The input
// system's update takes the events; these are the names it takes them to.
//
// Keyboard keys reach the one keyboard, mouse buttons the mouse, touches the touchscreen
// (the first finger down also drives the pointer controls and primaryTouch, and a short one
// taps), a pen's contact the pen; each window controller instance has a gamepad of its own.
#include "engine/input_events.h"

#include <string_view>

namespace input {

// The keyboard control a key reaches ("w", "upArrow", "enter").
std::string_view KeyControlName(engine::Key key);
// The mouse control a button reaches ("leftButton").
std::string_view MouseButtonControlName(engine::MouseButton button);

// Where a gamepad's button or axis goes: the control, and for a component of a 2-D control
// which one (0 x, 1 y) with the sign a press gives it; -1 for a control of its own.
struct GamepadTarget {
    std::string_view control;
    int component = -1;
    float sign = 1;
};
GamepadTarget GamepadControl(engine::GamepadButton button);
GamepadTarget GamepadControl(engine::GamepadAxis axis);

}  // namespace input
