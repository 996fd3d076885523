// The window library's input events, translated as the window pumps them, reach the input
// system's controls: one row per key, mouse button, gamepad button and gamepad axis the
// engine knows, and the ones it does not know are left out at the window.
#include "render/window_events.h"

#include "engine/input_events.h"
#include "input/input_system.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace render::test {
namespace {

using input::InputSystem;
using input::Value;

// Starts from a zeroed event, so key.repeat is 0 and the press counts as a first one. Only the
// keycode is filled in; the scancode stays zero, so a translation that went by scancode would not
// tell these keys apart.
SDL_Event Key(SDL_Keycode code, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = code;
    return e;
}
// The position is away from zero and differs in x and y, so a scaled result shows which factor
// went to which axis. button.which stays 0, which is not SDL_TOUCH_MOUSEID, so the click passes as
// a real mouse's.
SDL_Event Mouse(Uint8 button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    e.button.x = 20;
    e.button.y = 10;
    return e;
}
// A press only, with no release counterpart here. The device id is the same one Axis uses, so
// button and axis events appear to come from one pad.
SDL_Event Pad(SDL_GameControllerButton button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = Uint8(button);
    e.cbutton.which = 4;
    return e;
}
// The value is the raw signed 16-bit reading, in the window library's direction: for a stick's y,
// negative means pushed up.
SDL_Event Axis(SDL_GameControllerAxis axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = Uint8(axis);
    e.caxis.value = value;
    e.caxis.which = 4;
    return e;
}

// Which enumerator an event carries, as "Key W", "GamepadAxis leftY".
std::string Enumerator(const engine::InputEvent& e) {
    using K = engine::InputEvent::Kind;
    // A press and its release give the same name, since only the key or button counts. A kind
    // outside these cases becomes "other", which matches no row's label, so a wrongly translated
    // event fails the comparison instead of passing unnoticed.
    switch (e.kind) {
    case K::KeyDown:
    case K::KeyUp: return "Key " + std::string(engine::NameOf(e.key));
    case K::MouseButtonDown:
    case K::MouseButtonUp: return "MouseButton " + std::string(engine::NameOf(e.mouseButton));
    case K::ControllerButtonDown:
    case K::ControllerButtonUp: return "GamepadButton " + std::string(engine::NameOf(e.gamepadButton));
    case K::ControllerAxis: return "GamepadAxis " + std::string(engine::NameOf(e.gamepadAxis));
    default: return "other";
    }
}

// The controls (not a stick's direction children, not a pointer's position) that are away
// from rest, as "Layout/control".
std::set<std::string> ActuatedControls() {
    // A sorted set, so the order in which devices and controls are listed does not affect the
    // comparisons.
    std::set<std::string> out;
    for (input::Device* d : InputSystem::devices()) {
        for (const auto& c : d->controls()) {
            // A stick or pad with direction children would otherwise report them beside itself,
            // and a mouse click at (20, 10) would report the position beside its button. At rest
            // means equal to a default Value.
            if (c.parent >= 0 || c.name == "position" || c.value == Value{}) continue;
            out.insert(d->layout() + "/" + c.name);
        }
    }
    return out;
}

// The event queue and the input system are reached through static calls and outlive a single test,
// so the fixture clears both before and after each one.
class WindowEventsTest : public ::testing::Test {
protected:
    // Pending events are taken and dropped first; one left in the queue would otherwise be applied
    // by the test's first Update.
    WindowEventsTest() {
        engine::InputEvents::Take();
        InputSystem::Reset();
    }
    // Done in the destructor so that it also runs when a failed ASSERT leaves the test body early.
    ~WindowEventsTest() override {
        engine::InputEvents::Take();
        InputSystem::Reset();
    }
};

// Takes each row the whole way: window event, translation, queue, update, control value. It then
// checks that the names seen on the way add up to the engine's full lists.
TEST_F(WindowEventsTest, EachKeyButtonAndAxisReachesItsControl) {
    // controls is compared as a whole, so an event that also moves an unlisted control fails its
    // row. It must not be empty, because the device's layout is read from its first entry.
    struct Row {
        const char* enumerator;
        SDL_Event event;
        std::set<std::string> controls;  // every control the event actuates
        const char* control;             // and the value of this one
        Value value;
    };
    // The top of the 16-bit axis range. Its negative is -32767, not the lowest value -32768, so
    // both directions are equally far from the centre and the expected values can be exactly 1.
    const float full = 32767;
    // The labels must match the spelling NameOf gives. Several rows may share a control: Return
    // and KeypadEnter both press enter, and the four dpad rows differ only in the sign and axis of
    // the value.
    const Row rows[] = {
        {"Key A", Key(SDLK_a), {"Keyboard/a"}, "a", {1}},
        {"Key B", Key(SDLK_b), {"Keyboard/b"}, "b", {1}},
        {"Key C", Key(SDLK_c), {"Keyboard/c"}, "c", {1}},
        {"Key D", Key(SDLK_d), {"Keyboard/d"}, "d", {1}},
        {"Key E", Key(SDLK_e), {"Keyboard/e"}, "e", {1}},
        {"Key F", Key(SDLK_f), {"Keyboard/f"}, "f", {1}},
        {"Key G", Key(SDLK_g), {"Keyboard/g"}, "g", {1}},
        {"Key H", Key(SDLK_h), {"Keyboard/h"}, "h", {1}},
        {"Key I", Key(SDLK_i), {"Keyboard/i"}, "i", {1}},
        {"Key J", Key(SDLK_j), {"Keyboard/j"}, "j", {1}},
        {"Key K", Key(SDLK_k), {"Keyboard/k"}, "k", {1}},
        {"Key L", Key(SDLK_l), {"Keyboard/l"}, "l", {1}},
        {"Key M", Key(SDLK_m), {"Keyboard/m"}, "m", {1}},
        {"Key N", Key(SDLK_n), {"Keyboard/n"}, "n", {1}},
        {"Key O", Key(SDLK_o), {"Keyboard/o"}, "o", {1}},
        {"Key P", Key(SDLK_p), {"Keyboard/p"}, "p", {1}},
        {"Key Q", Key(SDLK_q), {"Keyboard/q"}, "q", {1}},
        {"Key R", Key(SDLK_r), {"Keyboard/r"}, "r", {1}},
        {"Key S", Key(SDLK_s), {"Keyboard/s"}, "s", {1}},
        {"Key T", Key(SDLK_t), {"Keyboard/t"}, "t", {1}},
        {"Key U", Key(SDLK_u), {"Keyboard/u"}, "u", {1}},
        {"Key V", Key(SDLK_v), {"Keyboard/v"}, "v", {1}},
        {"Key W", Key(SDLK_w), {"Keyboard/w"}, "w", {1}},
        {"Key X", Key(SDLK_x), {"Keyboard/x"}, "x", {1}},
        {"Key Y", Key(SDLK_y), {"Keyboard/y"}, "y", {1}},
        {"Key Z", Key(SDLK_z), {"Keyboard/z"}, "z", {1}},
        {"Key 0", Key(SDLK_0), {"Keyboard/digit0"}, "digit0", {1}},
        {"Key 1", Key(SDLK_1), {"Keyboard/digit1"}, "digit1", {1}},
        {"Key 2", Key(SDLK_2), {"Keyboard/digit2"}, "digit2", {1}},
        {"Key 3", Key(SDLK_3), {"Keyboard/digit3"}, "digit3", {1}},
        {"Key 4", Key(SDLK_4), {"Keyboard/digit4"}, "digit4", {1}},
        {"Key 5", Key(SDLK_5), {"Keyboard/digit5"}, "digit5", {1}},
        {"Key 6", Key(SDLK_6), {"Keyboard/digit6"}, "digit6", {1}},
        {"Key 7", Key(SDLK_7), {"Keyboard/digit7"}, "digit7", {1}},
        {"Key 8", Key(SDLK_8), {"Keyboard/digit8"}, "digit8", {1}},
        {"Key 9", Key(SDLK_9), {"Keyboard/digit9"}, "digit9", {1}},
        {"Key Up", Key(SDLK_UP), {"Keyboard/upArrow"}, "upArrow", {1}},
        {"Key Down", Key(SDLK_DOWN), {"Keyboard/downArrow"}, "downArrow", {1}},
        {"Key Left", Key(SDLK_LEFT), {"Keyboard/leftArrow"}, "leftArrow", {1}},
        {"Key Right", Key(SDLK_RIGHT), {"Keyboard/rightArrow"}, "rightArrow", {1}},
        {"Key Space", Key(SDLK_SPACE), {"Keyboard/space"}, "space", {1}},
        {"Key Tab", Key(SDLK_TAB), {"Keyboard/tab"}, "tab", {1}},
        {"Key LeftShift", Key(SDLK_LSHIFT), {"Keyboard/leftShift"}, "leftShift", {1}},
        {"Key RightShift", Key(SDLK_RSHIFT), {"Keyboard/rightShift"}, "rightShift", {1}},
        {"Key Backspace", Key(SDLK_BACKSPACE), {"Keyboard/backspace"}, "backspace", {1}},
        {"Key Return", Key(SDLK_RETURN), {"Keyboard/enter"}, "enter", {1}},
        {"Key KeypadEnter", Key(SDLK_KP_ENTER), {"Keyboard/enter"}, "enter", {1}},
        {"Key Escape", Key(SDLK_ESCAPE), {"Keyboard/escape"}, "escape", {1}},
        // The left button is also the pointer's press.
        {"MouseButton left", Mouse(SDL_BUTTON_LEFT), {"Mouse/leftButton", "Mouse/press"}, "leftButton", {1}},
        {"MouseButton right", Mouse(SDL_BUTTON_RIGHT), {"Mouse/rightButton"}, "rightButton", {1}},
        {"MouseButton middle", Mouse(SDL_BUTTON_MIDDLE), {"Mouse/middleButton"}, "middleButton", {1}},
        // By position on the pad: the window library's A is the bottom face button.
        {"GamepadButton south", Pad(SDL_CONTROLLER_BUTTON_A), {"Gamepad/buttonSouth"}, "buttonSouth", {1}},
        {"GamepadButton east", Pad(SDL_CONTROLLER_BUTTON_B), {"Gamepad/buttonEast"}, "buttonEast", {1}},
        {"GamepadButton west", Pad(SDL_CONTROLLER_BUTTON_X), {"Gamepad/buttonWest"}, "buttonWest", {1}},
        {"GamepadButton north", Pad(SDL_CONTROLLER_BUTTON_Y), {"Gamepad/buttonNorth"}, "buttonNorth", {1}},
        {"GamepadButton leftShoulder", Pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), {"Gamepad/leftShoulder"}, "leftShoulder", {1}},
        {"GamepadButton rightShoulder", Pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), {"Gamepad/rightShoulder"}, "rightShoulder", {1}},
        {"GamepadButton start", Pad(SDL_CONTROLLER_BUTTON_START), {"Gamepad/start"}, "start", {1}},
        {"GamepadButton select", Pad(SDL_CONTROLLER_BUTTON_BACK), {"Gamepad/select"}, "select", {1}},
        {"GamepadButton dpadUp", Pad(SDL_CONTROLLER_BUTTON_DPAD_UP), {"Gamepad/dpad"}, "dpad", {0, 1}},
        {"GamepadButton dpadDown", Pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN), {"Gamepad/dpad"}, "dpad", {0, -1}},
        {"GamepadButton dpadLeft", Pad(SDL_CONTROLLER_BUTTON_DPAD_LEFT), {"Gamepad/dpad"}, "dpad", {-1, 0}},
        {"GamepadButton dpadRight", Pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), {"Gamepad/dpad"}, "dpad", {1, 0}},
        // Sticks pushed right and up (the window library's y grows downwards); triggers pulled.
        {"GamepadAxis leftX", Axis(SDL_CONTROLLER_AXIS_LEFTX, full), {"Gamepad/leftStick"}, "leftStick", {1, 0}},
        {"GamepadAxis leftY", Axis(SDL_CONTROLLER_AXIS_LEFTY, -full), {"Gamepad/leftStick"}, "leftStick", {0, 1}},
        {"GamepadAxis rightX", Axis(SDL_CONTROLLER_AXIS_RIGHTX, full), {"Gamepad/rightStick"}, "rightStick", {1, 0}},
        {"GamepadAxis rightY", Axis(SDL_CONTROLLER_AXIS_RIGHTY, -full), {"Gamepad/rightStick"}, "rightStick", {0, 1}},
        {"GamepadAxis leftTrigger", Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, full), {"Gamepad/leftTrigger"}, "leftTrigger", {1}},
        {"GamepadAxis rightTrigger", Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, full), {"Gamepad/rightTrigger"}, "rightTrigger", {1}},
    };
    // Filled from the translated events, not from the row labels, so a mislabelled row cannot
    // count as covering an enumerator.
    std::set<std::string> covered;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.enumerator);
        // No row sends a release, so without this the controls would pile up: the row for B would
        // find both Keyboard/a and Keyboard/b pressed.
        InputSystem::Reset();
        const auto event = TranslateInput(row.event, 1, 1, 640, 480);
        // Must stop here when nothing came back, because the lines below dereference the result.
        ASSERT_TRUE(event) << "the window's event is taken";
        EXPECT_EQ(Enumerator(*event), row.enumerator);
        covered.insert(Enumerator(*event));
        // Pushing only queues the event; the controls are read after Update has applied it.
        engine::InputEvents::Push(*event);
        InputSystem::Update();
        EXPECT_EQ(ActuatedControls(), row.controls);
        // The layout is the part before the slash: "Mouse/leftButton" gives "Mouse". Any entry
        // would do, since a row's controls all belong to one device.
        const std::string layout = std::string(row.controls.begin()->substr(0, row.controls.begin()->find('/')));
        input::Device* device = InputSystem::FindDevice(layout);
        ASSERT_NE(device, nullptr);
        // The set above only tells that a control moved. The value tells which way: dpadUp and
        // dpadDown both actuate Gamepad/dpad, with {0, 1} and {0, -1}.
        EXPECT_EQ(device->FindControl(row.control)->value, row.value);
    }

    // The table has a row for every enumerator of the engine's vocabulary.
    std::set<std::string> every;
    // The prefixes must stay the same as those in Enumerator, or the two sets can never match.
    for (engine::Key k : engine::AllKeys()) every.insert("Key " + std::string(engine::NameOf(k)));
    for (engine::MouseButton b : engine::AllMouseButtons()) every.insert("MouseButton " + std::string(engine::NameOf(b)));
    for (engine::GamepadButton b : engine::AllGamepadButtons()) every.insert("GamepadButton " + std::string(engine::NameOf(b)));
    for (engine::GamepadAxis a : engine::AllGamepadAxes()) every.insert("GamepadAxis " + std::string(engine::NameOf(a)));
    // Equality works in both directions: an enumerator added to the engine without a row here
    // fails, and so does a translated name that the engine's lists lack.
    EXPECT_EQ(covered, every);
}

TEST_F(WindowEventsTest, WhatTheEngineHasNoNameForIsLeftOutAtTheWindow) {
    // W and the left button are both accepted in the table above, so here only the repeat flag and
    // the touch id can be the reason they are refused.
    SDL_Event repeat = Key(SDLK_w);
    repeat.key.repeat = 1;
    SDL_Event fromTouch = Mouse(SDL_BUTTON_LEFT);
    fromTouch.button.which = SDL_TOUCH_MOUSEID;
    SDL_Event resize{};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    const struct {
        const char* name;
        SDL_Event event;
    } cases[] = {
        {"a function key", Key(SDLK_F1)},
        {"a key's repeat", repeat},
        {"a side mouse button", Mouse(SDL_BUTTON_X1)},
        {"a click made up from a touch", fromTouch},
        {"the guide button", Pad(SDL_CONTROLLER_BUTTON_GUIDE)},
        {"a stick press", Pad(SDL_CONTROLLER_BUTTON_LEFTSTICK)},
        {"a resize", resize},
    };
    // Left out means the translation returns an empty result, so there is nothing to push to the
    // queue. EXPECT lets the remaining cases run after one fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(TranslateInput(c.event, 1, 1, 640, 480));
    }
}

// A window's high-DPI scale reaches the positions; the key's release ends its press.
TEST_F(WindowEventsTest, ReleasesAndScaledPositions) {
    // The two scales differ so that swapped axes would show: x is 20 * 2 = 40 and y is 10 * 3 =
    // 30. This event is never pushed, so no mouse button appears among the actuated controls
    // below.
    auto down = TranslateInput(Mouse(SDL_BUTTON_RIGHT), 2, 3, 640, 480);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->x, 40);
    EXPECT_EQ(down->y, 30);
    engine::InputEvents::Push(*TranslateInput(Key(SDLK_SPACE), 1, 1, 640, 480));
    InputSystem::Update();
    EXPECT_EQ(ActuatedControls(), (std::set<std::string>{"Keyboard/space"}));
    // There is no reset in between: the release has to act on the press still held from the
    // previous update, and bring space back to its rest value.
    engine::InputEvents::Push(*TranslateInput(Key(SDLK_SPACE, false), 1, 1, 640, 480));
    InputSystem::Update();
    EXPECT_TRUE(ActuatedControls().empty());
}

}  // namespace
}  // namespace render::test
