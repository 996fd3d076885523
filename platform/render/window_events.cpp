/*
 * Feeds each SDL event to two receivers: the drawn controls, through direct calls on the renderer,
 * and the input system, through typed events pushed to engine::InputEvents. Pump drives it: it
 * works out the scale from window units to framebuffer pixels, handles closing, resizing, focus
 * and pointer calls in its switch, then passes the same event to TranslateInput. That function
 * picks the engine event and asks the lookup functions for the key, button or axis. An empty
 * result from a lookup drops the event for the input system but leaves the calls already made on
 * the renderer in place.
 */
#include "render/window_events.h"

#include "render/renderer.h"
#include "render/surface.h"

#include "engine/engine.h"
#include "engine/screen.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace render {

namespace {

using engine::InputEvent;
using Kind = engine::InputEvent::Kind;

// Goes by keycode, which follows the keyboard layout, not by the key's physical place: on a French
// layout the key that types A gives Key::A. SDL has separate codes for the keypad digits, so those
// fall to the default and only the main row gives Digit0 to Digit9.
std::optional<engine::Key> KeyOf(SDL_Keycode code) {
    using engine::Key;
    switch (code) {
    case SDLK_a: return Key::A;
    case SDLK_b: return Key::B;
    case SDLK_c: return Key::C;
    case SDLK_d: return Key::D;
    case SDLK_e: return Key::E;
    case SDLK_f: return Key::F;
    case SDLK_g: return Key::G;
    case SDLK_h: return Key::H;
    case SDLK_i: return Key::I;
    case SDLK_j: return Key::J;
    case SDLK_k: return Key::K;
    case SDLK_l: return Key::L;
    case SDLK_m: return Key::M;
    case SDLK_n: return Key::N;
    case SDLK_o: return Key::O;
    case SDLK_p: return Key::P;
    case SDLK_q: return Key::Q;
    case SDLK_r: return Key::R;
    case SDLK_s: return Key::S;
    case SDLK_t: return Key::T;
    case SDLK_u: return Key::U;
    case SDLK_v: return Key::V;
    case SDLK_w: return Key::W;
    case SDLK_x: return Key::X;
    case SDLK_y: return Key::Y;
    case SDLK_z: return Key::Z;
    case SDLK_0: return Key::Digit0;
    case SDLK_1: return Key::Digit1;
    case SDLK_2: return Key::Digit2;
    case SDLK_3: return Key::Digit3;
    case SDLK_4: return Key::Digit4;
    case SDLK_5: return Key::Digit5;
    case SDLK_6: return Key::Digit6;
    case SDLK_7: return Key::Digit7;
    case SDLK_8: return Key::Digit8;
    case SDLK_9: return Key::Digit9;
    case SDLK_UP: return Key::UpArrow;
    case SDLK_DOWN: return Key::DownArrow;
    case SDLK_LEFT: return Key::LeftArrow;
    case SDLK_RIGHT: return Key::RightArrow;
    case SDLK_SPACE: return Key::Space;
    case SDLK_TAB: return Key::Tab;
    case SDLK_LSHIFT: return Key::LeftShift;
    case SDLK_RSHIFT: return Key::RightShift;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_RETURN: return Key::Enter;
    case SDLK_KP_ENTER: return Key::KeypadEnter;
    case SDLK_ESCAPE: return Key::Escape;
    default: return std::nullopt;  // the window system knows many more keys than the input system
    }
}

std::optional<engine::MouseButton> MouseButtonOf(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return engine::MouseButton::Left;
    case SDL_BUTTON_RIGHT: return engine::MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return engine::MouseButton::Middle;
    default: return std::nullopt;  // the side buttons
    }
}

// SDL names the face buttons after their letters, the engine after their place on the pad, so A,
// the bottom one, becomes South. The triggers are missing here because SDL reports them as axes.
std::optional<engine::GamepadButton> GamepadButtonOf(Uint8 button) {
    using engine::GamepadButton;
    switch (static_cast<SDL_GameControllerButton>(button)) {
    case SDL_CONTROLLER_BUTTON_A: return GamepadButton::South;
    case SDL_CONTROLLER_BUTTON_B: return GamepadButton::East;
    case SDL_CONTROLLER_BUTTON_X: return GamepadButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return GamepadButton::North;
    case SDL_CONTROLLER_BUTTON_BACK: return GamepadButton::Select;
    case SDL_CONTROLLER_BUTTON_START: return GamepadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return GamepadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return GamepadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return GamepadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return GamepadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return GamepadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return GamepadButton::DpadRight;
    default: return std::nullopt;  // guide, stick presses, paddles, touchpad
    }
}

std::optional<engine::GamepadAxis> GamepadAxisOf(Uint8 axis) {
    using engine::GamepadAxis;
    switch (static_cast<SDL_GameControllerAxis>(axis)) {
    case SDL_CONTROLLER_AXIS_LEFTX: return GamepadAxis::LeftX;
    case SDL_CONTROLLER_AXIS_LEFTY: return GamepadAxis::LeftY;
    case SDL_CONTROLLER_AXIS_RIGHTX: return GamepadAxis::RightX;
    case SDL_CONTROLLER_AXIS_RIGHTY: return GamepadAxis::RightY;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return GamepadAxis::LeftTrigger;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return GamepadAxis::RightTrigger;
    default: return std::nullopt;
    }
}

// SDL 2 has no pen events of its own: a pen comes as a touch device that names itself so.
bool IsPen(SDL_TouchID id) {
    // Searches the connected touch devices for the id; the first match decides by its name. An id
    // that is no longer listed ends as false, so its events count as plain touches.
    for (int i = 0; i < SDL_GetNumTouchDevices(); ++i) {
        if (SDL_GetTouchDevice(i) != id) continue;
        // SDL can return null for the name, and a std::string must not be built from null.
        std::string name = SDL_GetTouchName(i) ? SDL_GetTouchName(i) : "";
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return name.find("pen") != std::string::npos || name.find("stylus") != std::string::npos;
    }
    return false;
}

}  // namespace

std::optional<InputEvent> TranslateInput(const SDL_Event& e, float fx, float fy, float width, float height) {
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Without this check one tap would go in twice, as a TouchDown and as a left mouse press.
        if (e.button.which == SDL_TOUCH_MOUSEID) return std::nullopt;
        const auto button = MouseButtonOf(e.button.button);
        if (!button) return std::nullopt;
        return InputEvent::MouseButtonChange(*button, e.type == SDL_MOUSEBUTTONDOWN, e.button.x * fx, e.button.y * fy);
    }
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
        // The relative motion is scaled like the position: with fx = 2, a move of 5 window units
        // becomes 10 pixels.
        return InputEvent::MouseMove(e.motion.xrel * fx, e.motion.yrel * fy, e.motion.x * fx, e.motion.y * fy);
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) return std::nullopt;
        // The position comes from SDL's current mouse state rather than from the wheel event, and
        // is in window units like the other mouse positions.
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        // A flipped direction means the system has reversed the wheel's values (natural
        // scrolling); multiplying by -1 restores the wheel's own direction.
        const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
        return InputEvent::MouseWheelTurn(e.wheel.preciseX * flip, e.wheel.preciseY * flip, x * fx, y * fy);
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
        const SDL_TouchFingerEvent& f = e.tfinger;
        if (f.touchId == SDL_MOUSE_TOUCHID) return std::nullopt;
        const bool pen = IsPen(f.touchId);
        const Kind kind = f.type == SDL_FINGERDOWN ? (pen ? Kind::PenDown : Kind::TouchDown)
                          : f.type == SDL_FINGERUP ? (pen ? Kind::PenUp : Kind::TouchUp)
                                                   : (pen ? Kind::PenMotion : Kind::TouchMotion);
        // Finger positions and deltas are fractions of the window, so they take the full size and
        // not fx, fy: x = 0.25 at a width of 1920 is pixel 480.
        return InputEvent::Motion(kind, int(f.fingerId), f.dx * width, f.dy * height, f.x * width, f.y * height);
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // SDL sends further key-down events while a key is held; passing them on would report one
        // press many times.
        if (e.key.repeat) return std::nullopt;
        const auto key = KeyOf(e.key.keysym.sym);
        if (!key) return std::nullopt;
        return InputEvent::KeyChange(*key, e.type == SDL_KEYDOWN);
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const auto button = GamepadButtonOf(e.cbutton.button);
        if (!button) return std::nullopt;
        // SDL's `which` is the controller's instance id here, not its index in the device list.
        return InputEvent::ControllerButtonChange(int(e.cbutton.which), *button, e.type == SDL_CONTROLLERBUTTONDOWN);
    }
    case SDL_CONTROLLERAXISMOTION: {
        const auto axis = GamepadAxisOf(e.caxis.axis);
        if (!axis) return std::nullopt;
        // The raw range is -32768 to 32767, so the lowest value divides to just under -1 and the
        // clamp brings it back to -1. Triggers start at 0 and so give 0 to 1.
        return InputEvent::ControllerAxisMove(int(e.caxis.which), *axis, std::clamp(e.caxis.value / 32767.f, -1.f, 1.f));
    }
    default: return std::nullopt;
    }
}

WindowEvents::WindowEvents(Renderer& renderer, engine::Engine* engine) : renderer_(renderer), engine_(engine) {}

void WindowEvents::Pump() {
    Surface& s = renderer_.surface();
    if (!s.isWindow()) return;
    // On a high-density display the framebuffer is larger than the window: 2560 pixels over 1280
    // units gives 2. A zero logical size falls back to 1 instead of dividing by zero. Both factors
    // are set before polling and hold for the whole batch.
    const float fx = s.logicalWidth() > 0 ? float(s.width()) / s.logicalWidth() : 1.f;
    const float fy = s.logicalHeight() > 0 ? float(s.height()) / s.logicalHeight() : 1.f;
    s.PollEvents([&](const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT: closed_ = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            // The size is taken from the renderer because the event carries window units, not
            // framebuffer pixels.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                engine::Screen::SetResolution(renderer_.width(), renderer_.height());
            if (engine_ && (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST))
                engine_->SendFocus(e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
            break;
        // Mouse events that SDL makes up from touches are not filtered in this switch: it has no
        // finger cases, so they are how a touch reaches the drawn controls.
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) {
                if (e.type == SDL_MOUSEBUTTONDOWN) renderer_.PointerDown(e.button.x * fx, e.button.y * fy);
                else renderer_.PointerUp(e.button.x * fx, e.button.y * fy);
            }
            break;
        case SDL_MOUSEMOTION: renderer_.PointerMove(e.motion.x * fx, e.motion.y * fy); break;
        case SDL_MOUSEWHEEL: {
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            renderer_.Wheel(x * fx, y * fy, float(e.wheel.y));
            break;
        }
        default: break;
        }
        // Runs after the switch for every event, since each break leaves only the switch; a left
        // press therefore reaches the controls first and the input queue second.
        if (auto input = TranslateInput(e, fx, fy, float(renderer_.width()), float(renderer_.height())))
            engine::InputEvents::Push(*input);
    });
}

}  // namespace render
