/*
 * Decides what a text selector picks: control paths against a device's controls, binding masks
 * against bindings, and a scheme's requirements against a list of devices. Split cuts paths at
 * slashes and group lists at semicolons, and Glob compares one path component. Nothing here keeps
 * state between calls.
 */
#include "input/bindings.h"

#include "input/system_state.h"

#include <algorithm>
#include <cctype>

namespace input {

namespace {

using detail::EqualsNoCase;
using detail::Split;

// '*' matches any run of characters; the rest compares without case.
bool Glob(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern[0] == '*') {
        // Tries each tail of the text, from all of it to none, so '*' may also match nothing:
        // "touch*" takes both "touch" and "touch0".
        for (size_t i = 0; i <= text.size(); ++i) {
            if (Glob(pattern.substr(1), text.substr(i))) return true;
        }
        return false;
    }
    return !text.empty() &&
           std::tolower(static_cast<unsigned char>(pattern[0])) == std::tolower(static_cast<unsigned char>(text[0])) &&
           Glob(pattern.substr(1), text.substr(1));
}

}  // namespace

// Empty pieces are kept: "a//b" gives three, an empty string one. The pieces are views into `s`
// and must not outlive its text.
std::vector<std::string_view> detail::Split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

// ---- paths -------------------------------------------------------------------------------

bool PathMatches(std::string_view path, const Control& control) {
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos || !control.device) return false;
    const std::string_view devicePart = path.substr(0, slash);
    const std::string_view rest = path.substr(slash + 1);
    if (devicePart != "*") {
        // The size test comes first because front() and back() need a non-empty view; a path that
        // starts with '/' has an empty device part.
        if (devicePart.size() < 2 || devicePart.front() != '<' || devicePart.back() != '>') return false;
        if (!control.device->IsA(devicePart.substr(1, devicePart.size() - 2))) return false;
    }
    if (rest.size() > 2 && rest.front() == '{' && rest.back() == '}') {
        const std::string_view usage = rest.substr(1, rest.size() - 2);
        return std::any_of(control.usages.begin(), control.usages.end(),
                           [&](const std::string& u) { return EqualsNoCase(u, usage); });
    }
    const auto want = Split(rest, '/');
    const auto have = Split(control.name, '/');
    if (want.size() != have.size()) return false;
    for (size_t i = 0; i < want.size(); ++i) {
        if (!Glob(want[i], have[i])) return false;
    }
    return true;
}

// ---- bindings and schemes ------------------------------------------------------------------

bool Binding::Matches(const Binding& mask) const {
    // Path and id compare exactly, name and action without case.
    if (!mask.path.empty() && mask.path != path) return false;
    if (!mask.name.empty() && !EqualsNoCase(mask.name, name)) return false;
    if (!mask.id.empty() && mask.id != id) return false;
    if (!mask.action.empty() && !EqualsNoCase(mask.action, action)) return false;
    if (mask.groups.empty() || groups.empty()) return true;
    // One shared group is enough: the mask "Pad;Touch" selects a binding with "Keys;touch".
    for (auto want : Split(mask.groups, ';')) {
        for (auto have : Split(groups, ';')) {
            if (EqualsNoCase(want, have)) return true;
        }
    }
    return false;
}

bool ControlScheme::SupportsDevices(const std::vector<Device*>& devices) const {
    for (const auto& req : deviceRequirements) {
        if (req.isOptional) continue;
        const std::string_view p = req.devicePath;
        const std::string_view layout = p.size() > 2 ? p.substr(1, p.size() - 2) : p;
        // IsA accepts derived layouts too, so a mouse meets "<Pointer>", and one device may meet
        // several requirements.
        if (std::none_of(devices.begin(), devices.end(), [&](Device* d) { return d->IsA(layout); })) return false;
    }
    return true;
}


}  // namespace input
