#pragma once
// Inside the input library only: the process-wide state of the input system and the small
// helpers its files share. Nothing outside platform/input includes this.
#include "input/actions.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace input::detail {

// A button (or an axis read as one) is pressed from this magnitude on.
inline constexpr float kPressPoint = 0.5f;
// The longest press that still counts as a tap (the Tap interaction, a touch's tap).
inline constexpr double kTapDuration = 0.2;

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

std::vector<std::string_view> Split(std::string_view s, char sep);

struct Queued {
    Device* device;  // null once the device went away
    int control;     // index among the device's controls
    Value value;
    int component = -1;  // -1: the whole value; 0: x only; 1: y only
};

struct SystemState {
    std::vector<std::unique_ptr<Device>> devices;
    // Changes queued for the next update; while one runs, its own changes are the first
    // `applying` entries and what handlers queue goes after them.
    std::vector<Queued> queue;
    std::size_t applying = 0;
    std::vector<Action*> actions;    // enabled actions
    std::vector<Action*> attention;  // enabled actions to look at in the next update
    std::vector<Action*> attending;  // the running update's copy of it
    // Momentary controls that are not zero: (device, control index).
    std::vector<std::pair<Device*, int>> held;
    // Devices removed during an update: their controls may still be in use until it ends.
    std::vector<std::unique_ptr<Device>> removed;
    bool updating = false;
    // Changes whenever a control's list of bound actions may have changed.
    std::uint64_t bindingsVersion = 0;
    // Counts control changes; an action remembers the last one that evaluated it.
    std::uint64_t dispatchSerial = 0;
    std::map<int, Device*> gamepads;  // window controller instance -> device
    // Touch slots of the window's fingers (-1: free), and the primary touch.
    std::array<int, 10> fingers;
    int primaryFinger = -1;
    double primaryDownAt = 0;
    std::set<std::string> loggedPaths;
    SystemState() { fingers.fill(-1); }
};

// In constant-initialised storage (no guard on every change): built on first use.
extern SystemState* gState;
SystemState& MakeState();
inline SystemState& State() {
    if (!gState) [[unlikely]] return MakeState();
    return *gState;
}

inline bool IsInProgress(ActionPhase p) { return p == ActionPhase::Started || p == ActionPhase::Performed; }

// How strongly a control is actuated: its value's length, and its square (what compares
// without a square root on the way of every change).
inline float Strength(const Control& c) {
    return c.type == ControlType::Button || c.type == ControlType::Axis ? std::fabs(c.value.x) : c.value.magnitude();
}
inline float SquaredLength(const Value& v) { return v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w; }

// The input system's clock: real seconds since the engine started, 0 without an engine.
double Now();

// Warns once per path when a binding's path can name no control of any layout.
void LogUnresolvable(const std::string& path, const ActionMap& map, const Action& action);

// Queues a change of one component (0 x, 1 y) of a 2-D control.
void QueueComponent(Device* device, std::string_view control, float value, int component);

// Takes the window's pending events (engine::InputEvents) into the keyboard, mouse, pen,
// touchscreen and gamepad devices' queued changes.
void TakeWindowEvents(SystemState& s, double time);

}  // namespace input::detail
