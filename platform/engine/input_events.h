#pragma once
// Keyboard, mouse, touch, pen and game-controller events from the window, queued for the
// input system. The window pushes them between frames (render/window_events.h translates
// the window library's own codes into the enums below, and is the only place that knows
// them); the input system takes them in its step of the frame (engine.h). Pointer events
// also go to the interface controls directly.
//
// The enums are the whole vocabulary: a key, button or axis that has no enumerator here is
// dropped by the window's translation, and each enumerator reaches a control of the input
// system's devices. Every enumerator has one name (the tables below), the name scripts and
// the command line use for it.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace engine {

// ROW(enumerator, name). A key's name is the one the window system shows for it ("W", "Up",
// "Return"), written as one word where that has several ("LeftShift"), so that a script
// can name every key.
#define HALVANE_INPUT_KEYS(ROW)                                                                    \
    ROW(A, "A") ROW(B, "B") ROW(C, "C") ROW(D, "D") ROW(E, "E") ROW(F, "F") ROW(G, "G")             \
    ROW(H, "H") ROW(I, "I") ROW(J, "J") ROW(K, "K") ROW(L, "L") ROW(M, "M") ROW(N, "N")             \
    ROW(O, "O") ROW(P, "P") ROW(Q, "Q") ROW(R, "R") ROW(S, "S") ROW(T, "T") ROW(U, "U")             \
    ROW(V, "V") ROW(W, "W") ROW(X, "X") ROW(Y, "Y") ROW(Z, "Z")                                     \
    ROW(Digit0, "0") ROW(Digit1, "1") ROW(Digit2, "2") ROW(Digit3, "3") ROW(Digit4, "4")            \
    ROW(Digit5, "5") ROW(Digit6, "6") ROW(Digit7, "7") ROW(Digit8, "8") ROW(Digit9, "9")            \
    ROW(UpArrow, "Up") ROW(DownArrow, "Down") ROW(LeftArrow, "Left") ROW(RightArrow, "Right")        \
    ROW(Space, "Space") ROW(Tab, "Tab") ROW(LeftShift, "LeftShift") ROW(RightShift, "RightShift")   \
    ROW(Backspace, "Backspace") ROW(Enter, "Return") ROW(KeypadEnter, "KeypadEnter")                \
    ROW(Escape, "Escape")

#define HALVANE_INPUT_MOUSE_BUTTONS(ROW) ROW(Left, "left") ROW(Right, "right") ROW(Middle, "middle")

// By position on the pad: South is the bottom face button whatever its label.
#define HALVANE_INPUT_GAMEPAD_BUTTONS(ROW)                                                         \
    ROW(South, "south") ROW(East, "east") ROW(West, "west") ROW(North, "north")                     \
    ROW(LeftShoulder, "leftShoulder") ROW(RightShoulder, "rightShoulder") ROW(Start, "start")       \
    ROW(Select, "select") ROW(DpadUp, "dpadUp") ROW(DpadDown, "dpadDown")                           \
    ROW(DpadLeft, "dpadLeft") ROW(DpadRight, "dpadRight")

#define HALVANE_INPUT_GAMEPAD_AXES(ROW)                                                            \
    ROW(LeftX, "leftX") ROW(LeftY, "leftY") ROW(RightX, "rightX") ROW(RightY, "rightY")             \
    ROW(LeftTrigger, "leftTrigger") ROW(RightTrigger, "rightTrigger")

#define HALVANE_INPUT_ENUMERATOR(e, name) e,
enum class Key : std::uint8_t { HALVANE_INPUT_KEYS(HALVANE_INPUT_ENUMERATOR) };
enum class MouseButton : std::uint8_t { HALVANE_INPUT_MOUSE_BUTTONS(HALVANE_INPUT_ENUMERATOR) };
enum class GamepadButton : std::uint8_t { HALVANE_INPUT_GAMEPAD_BUTTONS(HALVANE_INPUT_ENUMERATOR) };
enum class GamepadAxis : std::uint8_t { HALVANE_INPUT_GAMEPAD_AXES(HALVANE_INPUT_ENUMERATOR) };
#undef HALVANE_INPUT_ENUMERATOR

// Every enumerator, in declaration order.
std::span<const Key> AllKeys();
std::span<const MouseButton> AllMouseButtons();
std::span<const GamepadButton> AllGamepadButtons();
std::span<const GamepadAxis> AllGamepadAxes();

std::string_view NameOf(Key key);
std::string_view NameOf(MouseButton button);
std::string_view NameOf(GamepadButton button);
std::string_view NameOf(GamepadAxis axis);

// The key of a name in the table above, compared without case ("w" is W); nothing for a
// name that is not there.
std::optional<Key> KeyNamed(std::string_view name);

struct InputEvent {
    enum class Kind {
        KeyDown, KeyUp, ControllerButtonDown, ControllerButtonUp, ControllerAxis, MouseMotion,
        MouseButtonDown, MouseButtonUp, MouseWheel, TouchDown, TouchUp, TouchMotion, PenDown, PenUp, PenMotion
    };
    Kind kind = Kind::KeyDown;
    // Which key, button or axis: only the one the kind names is meaningful.
    Key key = Key::A;
    MouseButton mouseButton = MouseButton::Left;
    GamepadButton gamepadButton = GamepadButton::South;
    GamepadAxis gamepadAxis = GamepadAxis::LeftX;
    int device = 0;     // controller instance; touch: the finger
    float value = 0;    // axis position in [-1, 1], y axes down positive as the window has them;
                        // motion (mouse, touch, pen): dx; wheel: dx
    float value2 = 0;   // motion: dy (down positive); wheel: dy (away from the user positive)
    // Mouse, touch and pen: where, in window pixels from the top left.
    float x = 0, y = 0;

    static InputEvent KeyChange(Key key, bool down) {
        InputEvent e;
        e.kind = down ? Kind::KeyDown : Kind::KeyUp;
        e.key = key;
        return e;
    }
    static InputEvent MouseButtonChange(MouseButton button, bool down, float x = 0, float y = 0) {
        InputEvent e;
        e.kind = down ? Kind::MouseButtonDown : Kind::MouseButtonUp;
        e.mouseButton = button;
        e.x = x, e.y = y;
        return e;
    }
    static InputEvent MouseMove(float dx, float dy, float x = 0, float y = 0) {
        return Motion(Kind::MouseMotion, 0, dx, dy, x, y);
    }
    static InputEvent MouseWheelTurn(float dx, float dy, float x = 0, float y = 0) {
        return Motion(Kind::MouseWheel, 0, dx, dy, x, y);
    }
    static InputEvent ControllerButtonChange(int controller, GamepadButton button, bool down) {
        InputEvent e;
        e.kind = down ? Kind::ControllerButtonDown : Kind::ControllerButtonUp;
        e.gamepadButton = button;
        e.device = controller;
        return e;
    }
    static InputEvent ControllerAxisMove(int controller, GamepadAxis axis, float value) {
        InputEvent e;
        e.kind = Kind::ControllerAxis;
        e.gamepadAxis = axis;
        e.device = controller;
        e.value = value;
        return e;
    }
    // Touch and pen events, and the mouse's motion and wheel: `device` is the finger.
    static InputEvent Motion(Kind kind, int device, float dx, float dy, float x, float y) {
        InputEvent e;
        e.kind = kind;
        e.device = device;
        e.value = dx, e.value2 = dy;
        e.x = x, e.y = y;
        return e;
    }
};

class InputEvents {
public:
    static void Push(InputEvent e);
    // Every event pushed since the last call, oldest first.
    static std::vector<InputEvent> Take();
    static size_t pending();
};

}  // namespace engine
