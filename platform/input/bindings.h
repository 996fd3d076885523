#pragma once
// Bindings, control paths and control schemes.
//
// Control paths: "<Layout>/control[/child]", "*/{Usage}", "<Layout>/{Usage}", and '*'
// inside a component ("touch*/position"). Layouts match the device's own and those it
// derives from ("<Pointer>" takes a mouse); names and usages compare without case.
//
// A binding mask (a Binding with only some fields set) selects bindings by path, name, id,
// action and groups, whichever it sets.
#include "input/devices.h"

#include <string>
#include <string_view>
#include <vector>

namespace input {

struct Binding {
    std::string name;
    std::string id;
    std::string path;
    std::string interactions;
    std::string groups;   // ';'-separated binding groups
    std::string action;
    bool isComposite = false;
    bool isPartOfComposite = false;
    // True when `mask` selects this binding: an empty mask selects all; otherwise any of
    // the mask's groups among this binding's groups, or a binding without groups.
    bool Matches(const Binding& mask) const;
};

struct DeviceRequirement {
    std::string devicePath;  // "<Keyboard>"
    bool isOptional = false;
};

struct ControlScheme {
    std::string name;
    std::string bindingGroup;
    std::vector<DeviceRequirement> deviceRequirements;
    // True when every required device is among `devices`.
    bool SupportsDevices(const std::vector<Device*>& devices) const;
};

// True when the control path `path` selects `control` of its device.
bool PathMatches(std::string_view path, const Control& control);

}  // namespace input
