// The window's typed events into the devices' controls. The switches below have no default
// on purpose: an enumerator added to engine/input_events.h and not given a control here
// fails the build (this file is compiled with -Werror=switch).
#include "input/window_input.h"

#include "input/input_system.h"
#include "input/system_state.h"

#include "engine/screen.h"

#include <algorithm>
#include <string>

namespace input {

using K = engine::InputEvent::Kind;

// The returned views point at string literals, so they stay valid for good. An empty result means
// no control, and TakeWindowEvents then drops the event.
std::string_view KeyControlName(engine::Key key) {
    using engine::Key;
    switch (key) {
    case Key::A: return "a";
    case Key::B: return "b";
    case Key::C: return "c";
    case Key::D: return "d";
    case Key::E: return "e";
    case Key::F: return "f";
    case Key::G: return "g";
    case Key::H: return "h";
    case Key::I: return "i";
    case Key::J: return "j";
    case Key::K: return "k";
    case Key::L: return "l";
    case Key::M: return "m";
    case Key::N: return "n";
    case Key::O: return "o";
    case Key::P: return "p";
    case Key::Q: return "q";
    case Key::R: return "r";
    case Key::S: return "s";
    case Key::T: return "t";
    case Key::U: return "u";
    case Key::V: return "v";
    case Key::W: return "w";
    case Key::X: return "x";
    case Key::Y: return "y";
    case Key::Z: return "z";
    case Key::Digit0: return "digit0";
    case Key::Digit1: return "digit1";
    case Key::Digit2: return "digit2";
    case Key::Digit3: return "digit3";
    case Key::Digit4: return "digit4";
    case Key::Digit5: return "digit5";
    case Key::Digit6: return "digit6";
    case Key::Digit7: return "digit7";
    case Key::Digit8: return "digit8";
    case Key::Digit9: return "digit9";
    case Key::UpArrow: return "upArrow";
    case Key::DownArrow: return "downArrow";
    case Key::LeftArrow: return "leftArrow";
    case Key::RightArrow: return "rightArrow";
    case Key::Space: return "space";
    case Key::Tab: return "tab";
    case Key::LeftShift: return "leftShift";
    case Key::RightShift: return "rightShift";
    case Key::Backspace: return "backspace";
    case Key::Enter: return "enter";
    // Shares the control of the main Enter key, so an action bound to "enter" hears either key.
    case Key::KeypadEnter: return "enter";
    case Key::Escape: return "escape";
    }
    return {};  // not an enumerator: a value cast from outside the table
}

// The caller passes the result on unchecked: an empty name is no control of the mouse, and
// QueueValue ignores it.
std::string_view MouseButtonControlName(engine::MouseButton button) {
    using engine::MouseButton;
    switch (button) {
    case MouseButton::Left: return "leftButton";
    case MouseButton::Right: return "rightButton";
    case MouseButton::Middle: return "middleButton";
    }
    return {};
}

GamepadTarget GamepadControl(engine::GamepadButton button) {
    using engine::GamepadButton;
    switch (button) {
    case GamepadButton::South: return {"buttonSouth"};
    case GamepadButton::East: return {"buttonEast"};
    case GamepadButton::West: return {"buttonWest"};
    case GamepadButton::North: return {"buttonNorth"};
    case GamepadButton::LeftShoulder: return {"leftShoulder"};
    case GamepadButton::RightShoulder: return {"rightShoulder"};
    case GamepadButton::Start: return {"start"};
    case GamepadButton::Select: return {"select"};
    // The four d-pad buttons share one 2-D control, each writing one component. Down queues y = 1
    // * -1 = -1 when pressed and 0 when released, and leaves x alone, so diagonals add up from two
    // buttons.
    case GamepadButton::DpadUp: return {"dpad", 1, 1.f};
    case GamepadButton::DpadDown: return {"dpad", 1, -1.f};
    case GamepadButton::DpadLeft: return {"dpad", 0, -1.f};
    case GamepadButton::DpadRight: return {"dpad", 0, 1.f};
    }
    return {};
}

// A stick pushed up reports a negative y: -0.8 becomes -0.8 * -1 = 0.8. The triggers keep the
// default component of -1, by which TakeWindowEvents tells them from the sticks.
GamepadTarget GamepadControl(engine::GamepadAxis axis) {
    using engine::GamepadAxis;
    // The window's y axes point down; the gamepad's up.
    switch (axis) {
    case GamepadAxis::LeftX: return {"leftStick", 0, 1.f};
    case GamepadAxis::LeftY: return {"leftStick", 1, -1.f};
    case GamepadAxis::RightX: return {"rightStick", 0, 1.f};
    case GamepadAxis::RightY: return {"rightStick", 1, -1.f};
    case GamepadAxis::LeftTrigger: return {"leftTrigger"};
    case GamepadAxis::RightTrigger: return {"rightTrigger"};
    }
    return {};
}

namespace detail {
namespace {

// Pointer positions have their origin at the bottom left, as the deltas point up.
Value ScreenPoint(const engine::InputEvent& e) { return {e.x, static_cast<float>(engine::Screen::height()) - e.y}; }
// A distance has no origin, so only the sign of y turns: a move of 5 down the screen is -5, while
// ScreenPoint turns y = 100 on a screen 1080 high into 980.
Value ScreenDelta(const engine::InputEvent& e) { return {e.value, -e.value2}; }

// Follows one finger through a slot of s.fingers: the slot is taken on down, found again by finger
// id on motion, and freed on up. The slot number picks the touchN controls, so it must not change
// while the finger is down.
void TakeTouch(SystemState& s, Device* screen, const engine::InputEvent& e, double time) {
    auto slotOf = [&](int finger) {
        for (int i = 0; i < static_cast<int>(s.fingers.size()); ++i)
            if (s.fingers[i] == finger) return i;
        return -1;
    };
    int slot = slotOf(e.device);
    if (e.kind == K::TouchDown && slot < 0) {
        // Free slots hold -1, so the same search finds the lowest free one.
        slot = slotOf(-1);
        // An eleventh finger gets no slot, so its later motion and up events end at the check
        // below.
        if (slot < 0) return;  // more fingers than the screen tracks
        s.fingers[slot] = e.device;
    }
    if (slot < 0) return;  // a finger that went down before the input system looked
    const std::string touch = "touch" + std::to_string(slot) + "/";
    // Worked out before primaryFinger changes below. A finger becomes primary only by going down
    // while there is none: when the primary lifts, fingers still down are not promoted, and the
    // next one to go down takes its place.
    const bool primary = s.primaryFinger == e.device || (e.kind == K::TouchDown && s.primaryFinger < 0);
    auto both = [&](std::string_view control, Value v) {
        InputSystem::QueueValue(screen, touch + std::string(control), v);
        if (!primary) return;
        InputSystem::QueueValue(screen, "primaryTouch/" + std::string(control), v);
        InputSystem::QueueValue(screen, control, v);  // the pointer's own controls follow the primary touch
    };
    if (e.kind == K::TouchDown) {
        if (primary) s.primaryFinger = e.device, s.primaryDownAt = time;
        // Position goes first because changes are applied in order: an action fired by the press
        // then finds the pointer already at the touch.
        both("position", ScreenPoint(e));
        both("press", Value{1});
    } else if (e.kind == K::TouchMotion) {
        both("position", ScreenPoint(e));
        both("delta", ScreenDelta(e));
    } else {  // up
        both("position", ScreenPoint(e));
        both("press", Value{0});
        // Only the primary touch taps: lifted after 0.15 s it does, after 0.3 s it does not. The
        // time is the same for a whole batch of events, so a down and up taken together count as 0
        // s.
        if (primary && time - s.primaryDownAt <= kTapDuration) {
            InputSystem::QueueButton(screen, touch + "tap", true);
            InputSystem::QueueButton(screen, "primaryTouch/tap", true);
        }
        // Clearing both lets the next finger down become primary and reuse the slot, even if it
        // arrives with the same id.
        if (primary) s.primaryFinger = -1;
        s.fingers[slot] = -1;
    }
}

// The sign applies to components only; a control of its own takes the value as it is.
void QueueGamepad(Device* pad, const GamepadTarget& to, float value) {
    if (to.component >= 0) QueueComponent(pad, to.control, value * to.sign, to.component);
    else InputSystem::QueueValue(pad, to.control, Value{value});
}

}  // namespace

// Events are queued in the order they came, and a device is added only when its first event
// arrives.
void TakeWindowEvents(SystemState& s, double time) {
    auto events = engine::InputEvents::Take();
    auto device = [&](const char* layout) {
        Device* d = InputSystem::FindDevice(layout);
        return d ? d : InputSystem::AddDevice(layout);
    };
    // Looked up by controller instance and not by layout, as FindDevice would give two controllers
    // the same device. Instance 3 becomes "Gamepad3" and keeps that device through the map.
    auto gamepad = [&](int instance) {
        auto it = s.gamepads.find(instance);
        if (it != s.gamepads.end()) return it->second;
        Device* d = InputSystem::AddDevice("Gamepad", "Gamepad" + std::to_string(instance));
        s.gamepads[instance] = d;
        return d;
    };
    for (const auto& e : events) {
        switch (e.kind) {
        case K::KeyDown:
        case K::KeyUp: {
            const std::string_view control = KeyControlName(e.key);
            // Tested before device() runs, so a key without a control does not add a keyboard.
            if (!control.empty()) InputSystem::QueueButton(device("Keyboard"), control, e.kind == K::KeyDown);
            break;
        }
        case K::ControllerButtonDown:
        case K::ControllerButtonUp:
            QueueGamepad(gamepad(e.device), GamepadControl(e.gamepadButton), e.kind == K::ControllerButtonDown ? 1.f : 0.f);
            break;
        case K::ControllerAxis: {
            // A stick axis keeps its sign; a trigger, with component -1, is clamped, so -0.2 is
            // queued as 0.
            const GamepadTarget to = GamepadControl(e.gamepadAxis);
            // A trigger rests at its lowest point: nothing below it.
            QueueGamepad(gamepad(e.device), to, to.component >= 0 ? e.value : std::max(e.value, 0.f));
            break;
        }
        case K::MouseMotion: {
            Device* mouse = device("Mouse");
            InputSystem::QueueValue(mouse, "position", ScreenPoint(e));
            // Deltas queued before one update are summed: motions of 3 and 4 give 7, while
            // position ends at the latest point.
            InputSystem::QueueValue(mouse, "delta", ScreenDelta(e));
            break;
        }
        case K::MouseButtonDown:
        case K::MouseButtonUp: {
            Device* mouse = device("Mouse");
            const bool down = e.kind == K::MouseButtonDown;
            // Queued before the button, so that a click's handlers see where it happened.
            InputSystem::QueueValue(mouse, "position", ScreenPoint(e));
            InputSystem::QueueButton(mouse, MouseButtonControlName(e.mouseButton), down);
            // The left button is the pointer's press.
            if (e.mouseButton == engine::MouseButton::Left) InputSystem::QueueButton(mouse, "press", down);
            break;
        }
        case K::MouseWheel:
            // The wheel's y is passed on unturned, unlike the motion deltas.
            InputSystem::QueueValue(device("Mouse"), "scroll", Value{e.value, e.value2});
            break;
        case K::TouchDown:
        case K::TouchUp:
        case K::TouchMotion:
            TakeTouch(s, device("Touchscreen"), e, time);
            break;
        case K::PenDown:
        case K::PenUp:
        case K::PenMotion: {
            Device* pen = device("Pen");
            // Motion leaves tip and press as they are; only down and up change them, after the
            // position.
            InputSystem::QueueValue(pen, "position", ScreenPoint(e));
            if (e.kind == K::PenMotion) {
                InputSystem::QueueValue(pen, "delta", ScreenDelta(e));
            } else {
                InputSystem::QueueButton(pen, "tip", e.kind == K::PenDown);
                InputSystem::QueueButton(pen, "press", e.kind == K::PenDown);
            }
            break;
        }
        }
    }
}

}  // namespace detail

}  // namespace input
