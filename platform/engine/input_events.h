#pragma once
// Keyboard, mouse, touch, pen and game-controller events from the window, queued for the
// input system. The window pushes them as they arrive (main thread, before the frame runs);
// the input system takes them once per frame. Pointer events also go to the interface
// controls directly.
#include <string>
#include <vector>

namespace engine {

struct InputEvent {
    enum class Kind {
        KeyDown, KeyUp, ControllerButtonDown, ControllerButtonUp, ControllerAxis, MouseMotion,
        MouseButtonDown, MouseButtonUp, MouseWheel, TouchDown, TouchUp, TouchMotion, PenDown, PenUp, PenMotion
    };
    Kind kind = Kind::KeyDown;
    // Keys: the key's name as the window reports it ("W", "Left Shift", "Escape").
    // Controller buttons and axes: "a", "b", "leftx", "righttrigger", ...
    // Mouse buttons: "left", "right", "middle".
    std::string name;
    int device = 0;     // controller instance; touch: the finger
    float value = 0;    // axis position in [-1, 1]; motion (mouse, touch, pen): dx; wheel: dx
    float value2 = 0;   // motion: dy (down positive); wheel: dy (away from the user positive)
    // Mouse, touch and pen: where, in window pixels from the top left.
    float x = 0, y = 0;
};

class InputEvents {
public:
    static void Push(InputEvent e);
    // Every event pushed since the last call, oldest first.
    static std::vector<InputEvent> Take();
    static size_t pending();
};

}  // namespace engine
