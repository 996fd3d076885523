/*
 * Holds the fixed table of device layouts and builds devices from it. The Device constructor
 * checks the layout name, collects the layout and its bases with Chain, and has LayoutControls
 * append the controls of each, base first. The layout name ties the parts together: the same
 * spelling must appear in the table and in the branches of OwnControls. Apart from the id counter
 * there is no shared mutable state.
 */
#include "input/devices.h"

#include <cmath>
#include <stdexcept>

namespace input {

// The sign drops out and unused components are zero: an axis at -0.5 gives 0.5, a stick at (0.6,
// 0.8) gives 1.
float Value::magnitude() const { return std::sqrt(x * x + y * y + z * z + w * w); }

namespace {

struct LayoutDef {
    const char* name;
    const char* base;  // derived-from layout or null
};

// A new layout needs a row here and a branch in OwnControls; without the branch it adds no
// controls of its own. A base must itself be a row, and bases must not form a cycle, or Chain
// would not end. The trailing space in the last name is part of it, as names compare exactly.
constexpr LayoutDef kLayouts[] = {
    {"Keyboard", nullptr},   {"Pointer", nullptr},     {"Mouse", "Pointer"},
    {"Pen", "Pointer"},      {"Touchscreen", "Pointer"}, {"Gamepad", nullptr},
    {"Joystick", nullptr},   {"XRController", nullptr}, {"HID::Gaming KB ", nullptr},
};

const LayoutDef* FindLayout(std::string_view name) {
    for (const auto& l : kLayouts) {
        if (name == l.name) return &l;
    }
    return nullptr;
}

void Add(std::vector<Control>& out, std::string name, ControlType type,
         std::vector<std::string> usages = {}) {
    Control c;
    c.name = std::move(name);
    c.type = type;
    c.usages = std::move(usages);
    out.push_back(std::move(c));
}

// A 2-D control with its four direction children.
void AddStick(std::vector<Control>& out, const std::string& name, std::vector<std::string> usages = {}) {
    Add(out, name, ControlType::Vector2, std::move(usages));
    // An index, not a pointer, since the next Add may reallocate the list. The children must
    // directly follow their parent: the input system walks on from the parent and stops at the
    // first control with another parent. On a gamepad leftStick is 0 with children 1 to 4, and
    // rightStick is 5.
    const int parent = static_cast<int>(out.size()) - 1;
    // The order fixes the direction numbers, which the input system uses to index the parts it
    // computes from the stick's value.
    const char* dirs[] = {"up", "down", "left", "right"};
    for (int d = 0; d < 4; ++d) {
        Add(out, name + "/" + dirs[d], ControlType::Axis);
        out.back().parent = parent;
        out.back().direction = d;
    }
}

void AddMomentary(std::vector<Control>& out, std::string name, ControlType type, std::vector<std::string> usages = {}) {
    Add(out, std::move(name), type, std::move(usages));
    out.back().momentary = true;
}

// Needs both flags: motions of (2, 0) and (3, 1) queued for one update arrive as (5, 1), and the
// next update without motion sets the control back to zero.
void AddDistance(std::vector<Control>& out, std::string name, std::vector<std::string> usages = {}) {
    AddMomentary(out, std::move(name), ControlType::Vector2, std::move(usages));
    out.back().accumulates = true;
}

void AddPointer(std::vector<Control>& out) {
    Add(out, "position", ControlType::Vector2);
    AddDistance(out, "delta");
    Add(out, "press", ControlType::Button);
}

// The slash only shapes the name for path matching. Unlike a stick's children, these controls keep
// parent -1 and take their values from their own queued changes.
void AddTouch(std::vector<Control>& out, const std::string& name) {
    Add(out, name + "/position", ControlType::Vector2);
    AddDistance(out, name + "/delta");
    Add(out, name + "/press", ControlType::Button);
    AddMomentary(out, name + "/tap", ControlType::Button);
}

// Appends only what the layout itself adds; inherited controls come from LayoutControls. The order
// of the Add calls decides the control indices that queued changes refer to.
void OwnControls(std::string_view layout, std::vector<Control>& out) {
    if (layout == "Keyboard") {
        for (char c = 'a'; c <= 'z'; ++c) Add(out, std::string(1, c), ControlType::Button);
        for (char c = '0'; c <= '9'; ++c) Add(out, std::string("digit") + c, ControlType::Button);
        for (const char* k : {"upArrow", "downArrow", "leftArrow", "rightArrow", "space", "tab",
                              "leftShift", "rightShift", "backspace"})
            Add(out, k, ControlType::Button);
        Add(out, "enter", ControlType::Button, {"Submit"});
        Add(out, "escape", ControlType::Button, {"Cancel", "Back"});
    } else if (layout == "Pointer") {
        AddPointer(out);
    } else if (layout == "Mouse") {
        Add(out, "leftButton", ControlType::Button, {"PrimaryAction"});
        Add(out, "rightButton", ControlType::Button, {"SecondaryAction"});
        Add(out, "middleButton", ControlType::Button);
        AddDistance(out, "scroll", {"ScrollHorizontal"});
    } else if (layout == "Pen") {
        Add(out, "tip", ControlType::Button, {"PrimaryAction"});
        Add(out, "eraser", ControlType::Button);
    } else if (layout == "Touchscreen") {
        AddTouch(out, "primaryTouch");
        for (int i = 0; i < 10; ++i) AddTouch(out, "touch" + std::to_string(i));
    } else if (layout == "Gamepad") {
        AddStick(out, "leftStick", {"Primary2DMotion"});
        AddStick(out, "rightStick", {"Secondary2DMotion"});
        AddStick(out, "dpad", {"Hatswitch"});
        Add(out, "buttonSouth", ControlType::Button, {"PrimaryAction", "Submit"});
        Add(out, "buttonEast", ControlType::Button, {"Back", "Cancel"});
        Add(out, "buttonWest", ControlType::Button, {"SecondaryAction"});
        Add(out, "buttonNorth", ControlType::Button);
        Add(out, "leftShoulder", ControlType::Button);
        Add(out, "rightShoulder", ControlType::Button);
        Add(out, "leftTrigger", ControlType::Axis);
        Add(out, "rightTrigger", ControlType::Axis);
        Add(out, "start", ControlType::Button, {"Menu"});
        Add(out, "select", ControlType::Button);
    } else if (layout == "Joystick") {
        AddStick(out, "stick", {"Primary2DMotion"});
        AddStick(out, "hat", {"Hatswitch"});
        Add(out, "trigger", ControlType::Button, {"PrimaryTrigger", "PrimaryAction", "Submit"});
    } else if (layout == "XRController") {
        Add(out, "devicePosition", ControlType::Vector3, {"DevicePosition"});
        Add(out, "deviceRotation", ControlType::Quaternion, {"DeviceRotation"});
        AddStick(out, "primary2DAxis", {"Primary2DAxis"});
        Add(out, "trigger", ControlType::Axis, {"Trigger"});
        Add(out, "primaryButton", ControlType::Button, {"PrimaryAction", "PrimaryButton"});
        Add(out, "menu", ControlType::Button, {"Menu", "Cancel"});
    } else if (layout == "HID::Gaming KB ") {
        for (int i = 1; i <= 12; ++i) Add(out, "button" + std::to_string(i), ControlType::Button);
    }
}

// Most specific first: "Mouse" gives "Mouse", "Pointer". An unknown layout gives an empty list.
std::vector<std::string> Chain(std::string_view layout) {
    std::vector<std::string> chain;
    for (const LayoutDef* l = FindLayout(layout); l; l = l->base ? FindLayout(l->base) : nullptr)
        chain.push_back(l->name);
    return chain;
}

// Only ever counts up, so the id of a removed device is not handed out again.
int gNextDeviceId = 1;

}  // namespace

bool IsKnownLayout(std::string_view layout) { return FindLayout(layout) != nullptr; }

// A mouse gets position, delta and press at 0 to 2 from Pointer, then its own controls from
// leftButton at 3 to scroll at 6. The `device` of each control is still null here; the Device
// constructor sets it.
std::vector<Control> LayoutControls(std::string_view layout) {
    std::vector<Control> out;
    const auto chain = Chain(layout);
    // Base layouts first so that derived controls keep a stable order after them.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const size_t offset = out.size();
        OwnControls(*it, out);
        for (size_t i = offset; i < out.size(); ++i) {
            if (out[i].parent >= 0) out[i].parent += static_cast<int>(offset);
        }
    }
    return out;
}

Device::Device(std::string layout, std::string name)
    : layout_(std::move(layout)), name_(std::move(name)), id_(gNextDeviceId++) {
    if (!IsKnownLayout(layout_)) throw std::invalid_argument("unknown device layout \"" + layout_ + "\"");
    if (name_.empty()) name_ = layout_;
    layouts_ = Chain(layout_);
    controls_ = LayoutControls(layout_);
    // Done once the list is complete. The controls now point at this object, so it must stay at
    // its address, and the list must not grow while others hold pointers into it.
    for (auto& c : controls_) c.device = this;
}

// Compares with case, so "<mouse>" in a control path matches no device.
bool Device::IsA(std::string_view layout) const {
    for (const auto& l : layouts_) {
        if (l == layout) return true;
    }
    return false;
}

// Takes the full name below the device, such as "leftStick/up", and compares with case, without
// the wildcards or usages of PathMatches. Null when there is none.
Control* Device::FindControl(std::string_view name) {
    for (auto& c : controls_) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

}  // namespace input
