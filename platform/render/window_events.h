#pragma once
// The window's events: the one file that knows the window library's keys, buttons and axes.
// They become the engine's typed input events (engine/input_events.h), which the input
// system takes in its step of the next frame; presses, motion and the wheel also reach the
// drawn interface's controls through the renderer's hit testing; resizes, focus and the
// close are seen here.
//
// Pumped between frames (Engine::SetWindowPump; the clocks run the pump before each frame).
// A key, mouse button, controller button or axis that has no enumerator in
// engine/input_events.h is left out here, and only here. This header includes no window
// library: the app and tests stay free of it.
#include "engine/input_events.h"

#include <optional>

union SDL_Event;

namespace engine {
class Engine;
}

namespace render {

class Renderer;

class WindowEvents {
public:
    // The events of `renderer`'s window (an offscreen renderer has none); focus changes go to
    // `engine` (null: nowhere). Both outlive this.
    explicit WindowEvents(Renderer& renderer, engine::Engine* engine = nullptr);

    // Handles every pending window event, oldest first:
    //   - keys (not their repeats), mouse buttons, motion and wheel, touches, a pen and game
    //     controllers go to engine::InputEvents as typed events; the mouse's events made up
    //     from touches, and the reverse, are left out, since the originals go in
    //   - the left button, mouse motion and the wheel also reach the interface's controls
    //     (Renderer::PointerDown, PointerMove, PointerUp, Wheel)
    //   - a size change sets engine::Screen's resolution; focus changes go to the engine
    //   - the window's close (or the window system's quit) sets closed()
    void Pump();
    bool closed() const { return closed_; }

private:
    Renderer& renderer_;
    engine::Engine* engine_;
    bool closed_ = false;
};

// One window event as the engine's input event; nothing for an event that carries no input,
// or a key, button or axis that has no enumerator. Window units times `scaleX` and `scaleY`
// are framebuffer pixels; a touch's position is a fraction of `width` x `height`.
std::optional<engine::InputEvent> TranslateInput(const SDL_Event& e, float scaleX, float scaleY, float width,
                                                 float height);

}  // namespace render
