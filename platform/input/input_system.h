#pragma once
// The process-wide input system: the device list, the queue of control changes, and the
// update that applies them and notifies the enabled actions.
//
// Installed once at start-up on the engine (Install): its update is then step 2 of every
// frame (engine/engine.h). Without it nothing reaches the actions but explicit calls of
// Update (tests, benchmarks).
//
// Main thread only.
#include "input/devices.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Engine;
}

namespace input {

class Action;
class ActionMap;
class ActionAsset;

class InputSystem {
public:
    static std::vector<Device*> devices();
    // Adds a device (the system owns it); maps enabled later resolve to it.
    static Device* AddDevice(std::string layout, std::string name = {});
    static void RemoveDevice(Device* device);
    // The first device of `layout` (or a derived layout), or null.
    static Device* FindDevice(std::string_view layout);
    // Removes every device and pending change (tests; a new run).
    static void Reset();

    // Queues a new value for a control of a device; applied at the next Update. A name
    // that is no control of the device is ignored. A distance control (a delta, a scroll)
    // takes the sum of what is queued for it before that update.
    static void QueueValue(Device* device, std::string_view control, Value value);
    static void QueueButton(Device* device, std::string_view control, bool pressed) {
        QueueValue(device, control, Value{pressed ? 1.f : 0.f});
    }
    // The same for a control found once (a driver that knows its device's controls).
    static void QueueValue(Control* control, Value value);
    static void QueueButton(Control* control, bool pressed) { QueueValue(control, Value{pressed ? 1.f : 0.f}); }

    // Takes the window's events (engine::InputEvents, see window_input.h) into the keyboard,
    // mouse, pen, touchscreen and gamepad devices, sets momentary controls that did not
    // change again back to zero, then applies every queued change in order and notifies the
    // enabled actions bound to each changed control.
    static void Update();
    // Makes `engine` run Update as its input step, every frame from the next one on. Once per
    // engine, at start-up; again on the same engine changes nothing.
    static void Install(engine::Engine& engine);

private:
    friend class Action;
    friend class ActionMap;
    friend class ActionAsset;
    // Adds an enabled action; null re-resolves every enabled action (devices, masks) and
    // rebuilds the controls' lists of bound actions.
    static void Register(Action* action);
    static void Resolve(Action& action);
    static void Unregister(Action* action);
    // An action that looks at the next update without a change (initial state, tap time).
    static void Attend(Action* action);
    static void Dispatch(Control& control, double time);
};

}  // namespace input
