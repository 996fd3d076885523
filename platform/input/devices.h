#pragma once
// Input devices and their controls. A device has a layout ("Keyboard", "Gamepad", ...)
// with a fixed set of named controls; each control holds a value of up to four floats and
// may carry usages ("Submit", "Primary2DAxis"). Stick-like controls have derived children
// ("leftStick/up") that follow the parent.
//
// State changes reach devices only through InputSystem's queue (QueueValue, or the
// window's typed events, window_input.h), and are applied in InputSystem::Update, the
// frame's input step on the main thread, so that actions see every change in order.
#include "engine/math.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace input {

enum class ControlType { Button, Axis, Vector2, Vector3, Quaternion };

struct Value {
    float x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(const Value&, const Value&) = default;
    engine::Vector2 vector2() const { return {x, y}; }
    // Length of the value as a vector (the press magnitude of a button or an axis).
    float magnitude() const;
};

class Action;
class Device;

// An enabled action bound to a control, with the action's entry for it.
struct BoundAction {
    Action* action;
    int entry;
};

struct Control {
    std::string name;                 // path below the device: "leftStick", "touch0/position"
    ControlType type = ControlType::Button;
    std::vector<std::string> usages;  // "Submit", "Primary2DAxis", ...
    Value value;
    Device* device = nullptr;
    // For derived direction children of a 2-D control: the parent and the direction
    // (0 up, 1 down, 2 left, 3 right).
    int parent = -1;
    int direction = -1;
    // Holds its value for one update only (a pointer's delta, a scroll, a tap): the input
    // system sets it back to zero at the next update unless it changes again.
    bool momentary = false;
    // A distance moved (a pointer's delta, a scroll): what is queued for one update adds up,
    // since a frame may bring several motions and each is only a part of the way.
    bool accumulates = false;
    // The enabled actions bound to this control, in the order they were enabled; kept by
    // the input system.
    std::vector<BoundAction> actions;
};

class Device {
public:
    // A device of a known layout; unknown layouts throw std::invalid_argument.
    explicit Device(std::string layout, std::string name = {});
    const std::string& layout() const { return layout_; }
    const std::string& name() const { return name_; }
    int id() const { return id_; }
    // The layout and those it derives from, most specific first ("Mouse", "Pointer").
    const std::vector<std::string>& layouts() const { return layouts_; }
    bool IsA(std::string_view layout) const;

    std::vector<Control>& controls() { return controls_; }
    const std::vector<Control>& controls() const { return controls_; }
    Control* FindControl(std::string_view name);
    int IndexOf(const Control& control) const { return static_cast<int>(&control - controls_.data()); }

private:
    std::string layout_, name_;
    int id_;
    std::vector<std::string> layouts_;
    std::vector<Control> controls_;
};

// True when `layout` is one the input system knows (names a device or a base layout).
bool IsKnownLayout(std::string_view layout);
// The control names a device of `layout` offers (the layout's own, with children).
std::vector<Control> LayoutControls(std::string_view layout);

}  // namespace input
