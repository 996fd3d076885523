#pragma once
// Keyboard and game-controller events from the window, queued for the input system. The
// window pushes them as they arrive (main thread, before the frame runs); the input system
// takes them once per frame. Pointer events go to the interface controls directly.
#include <string>
#include <vector>

namespace engine {

struct InputEvent {
    enum class Kind { KeyDown, KeyUp, ControllerButtonDown, ControllerButtonUp, ControllerAxis, MouseMotion };
    Kind kind = Kind::KeyDown;
    // Keys: the key's name as the window reports it ("W", "Left Shift", "Escape").
    // Controller buttons and axes: "a", "b", "leftx", "righttrigger", ...
    std::string name;
    int device = 0;     // controller instance
    float value = 0;    // axis position in [-1, 1]; mouse motion: dx
    float value2 = 0;   // mouse motion: dy
};

class InputEvents {
public:
    static void Push(InputEvent e);
    // Every event pushed since the last call, oldest first.
    static std::vector<InputEvent> Take();
    static size_t pending();
};

}  // namespace engine
