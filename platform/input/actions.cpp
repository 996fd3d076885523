#include "input/actions.h"

#include "engine/engine.h"
#include "engine/input_events.h"
#include "engine/log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

namespace input {

namespace {

constexpr float kPressPoint = 0.5f;
constexpr double kTapDuration = 0.2;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// '*' matches any run of characters; the rest compares without case.
bool Glob(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern[0] == '*') {
        for (size_t i = 0; i <= text.size(); ++i) {
            if (Glob(pattern.substr(1), text.substr(i))) return true;
        }
        return false;
    }
    return !text.empty() &&
           std::tolower(static_cast<unsigned char>(pattern[0])) == std::tolower(static_cast<unsigned char>(text[0])) &&
           Glob(pattern.substr(1), text.substr(1));
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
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

struct Queued {
    int device;
    std::string control;
    Value value;
    int component = -1;  // -1: the whole value; 0: x only; 1: y only
};

struct SystemState {
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<Queued> queue;
    std::vector<Action*> actions;  // enabled actions
    std::map<int, Device*> gamepads;  // window controller instance -> device
    std::set<std::string> loggedPaths;
    bool installed = false;
};

SystemState& State() {
    static SystemState state;
    return state;
}

// One device per layout, to tell a path that can never resolve from one whose device is
// merely not connected.
const std::vector<std::unique_ptr<Device>>& ProbeDevices() {
    static const auto probes = [] {
        std::vector<std::unique_ptr<Device>> out;
        for (const char* l : {"Keyboard", "Mouse", "Pen", "Touchscreen", "Gamepad", "Joystick", "XRController",
                              "HID::Gaming KB "})
            out.push_back(std::make_unique<Device>(l));
        return out;
    }();
    return probes;
}

void ApplyToControl(Device& device, Control& control, const Queued& q, std::vector<Control*>& changed) {
    Value v = control.value;
    if (q.component == 0) v.x = q.value.x;
    else if (q.component == 1) v.y = q.value.x;
    else v = q.value;
    if (v == control.value) return;
    control.value = v;
    changed.push_back(&control);
    if (control.type != ControlType::Vector2) return;
    const int self = static_cast<int>(&control - device.controls().data());
    for (auto& child : device.controls()) {
        if (child.parent != self) continue;
        const float parts[4] = {std::max(v.y, 0.f), std::max(-v.y, 0.f), std::max(-v.x, 0.f), std::max(v.x, 0.f)};
        Value cv{parts[child.direction]};
        if (cv == child.value) continue;
        child.value = cv;
        changed.push_back(&child);
    }
}

bool IsInProgress(ActionPhase p) { return p == ActionPhase::Started || p == ActionPhase::Performed; }

}  // namespace

// ---- paths ------------------------------------------------------------------------------

bool PathMatches(std::string_view path, const Control& control) {
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos || !control.device) return false;
    const std::string_view devicePart = path.substr(0, slash);
    const std::string_view rest = path.substr(slash + 1);
    if (devicePart != "*") {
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
    if (!mask.path.empty() && mask.path != path) return false;
    if (!mask.name.empty() && !EqualsNoCase(mask.name, name)) return false;
    if (!mask.id.empty() && mask.id != id) return false;
    if (!mask.action.empty() && !EqualsNoCase(mask.action, action)) return false;
    if (mask.groups.empty() || groups.empty()) return true;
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
        if (std::none_of(devices.begin(), devices.end(), [&](Device* d) { return d->IsA(layout); })) return false;
    }
    return true;
}

// ---- actions -------------------------------------------------------------------------------

std::vector<const Control*> Action::controls() const {
    std::vector<const Control*> out;
    for (const auto& r : resolved_) out.push_back(r.control);
    return out;
}

void Action::Enable() {
    if (enabled()) return;
    phase_ = ActionPhase::Waiting;
    value_ = {};
    pendingInitial_ = initialStateCheck_ && type_ == ActionType::Value;
    tapDown_ = false;
    InputSystem::Register(this);
}

void Action::Disable() {
    if (!enabled()) return;
    InputSystem::Unregister(this);
    if (IsInProgress(phase_)) {
        value_ = {};
        Fire(ActionPhase::Canceled, nullptr, engine::Engine::Exists() ? engine::Time::realtimeSinceStartup() : 0);
    }
    phase_ = ActionPhase::Disabled;
    resolved_.clear();
}

Value Action::Compute() const {
    Value best;
    float bestMag = -1;
    // Composite heads: the parts' strongest value per direction.
    std::map<int, std::array<float, 4>> composites;
    for (const auto& r : resolved_) {
        if (r.part >= 0) {
            auto& parts = composites.try_emplace(r.binding, std::array<float, 4>{}).first->second;
            parts[r.part] = std::max(parts[r.part], r.control->value.magnitude());
            continue;
        }
        const float m = r.control->value.magnitude();
        if (m > bestMag) bestMag = m, best = r.control->value;
    }
    for (const auto& [head, parts] : composites) {
        Value v{parts[3] - parts[2], parts[0] - parts[1]};
        const float len = std::hypot(v.x, v.y);
        if (len > 1.f) v.x /= len, v.y /= len;
        if (len > bestMag) bestMag = len, best = v;
    }
    return best;
}

void Action::Fire(ActionPhase phase, const Control* control, double time) {
    phase_ = phase;
    CallbackContext ctx{this, phase, value_, control, time};
    switch (phase) {
    case ActionPhase::Started: started.Invoke(ctx); break;
    case ActionPhase::Performed: performed.Invoke(ctx); break;
    case ActionPhase::Canceled:
        canceled.Invoke(ctx);
        if (phase_ == ActionPhase::Canceled) phase_ = ActionPhase::Waiting;
        break;
    default: break;
    }
}

void Action::Evaluate(double time, const Control* changed, bool initial) {
    if (!enabled()) return;
    const Resolved* via = nullptr;
    for (const auto& r : resolved_) {
        if (r.control == changed) via = &r;
    }
    if (via && via->tap) {
        const bool down = changed->value.magnitude() >= kPressPoint;
        if (down && !tapDown_) {
            tapDown_ = true;
            tapStart_ = time;
            value_ = changed->value;
            Fire(ActionPhase::Started, changed, time);
        } else if (!down && tapDown_) {
            tapDown_ = false;
            if (phase_ == ActionPhase::Started && time - tapStart_ <= kTapDuration) {
                Fire(ActionPhase::Performed, changed, time);
                phase_ = ActionPhase::Waiting;
            }
            value_ = {};
        }
        return;
    }
    if (changed == nullptr && tapDown_) {  // the once-per-update timeout check
        if (phase_ == ActionPhase::Started && time - tapStart_ > kTapDuration) {
            value_ = {};
            Fire(ActionPhase::Canceled, nullptr, time);
        }
        return;
    }
    if (type_ == ActionType::PassThrough) {
        if (!changed) return;
        value_ = changed->value;
        Fire(ActionPhase::Performed, changed, time);
        return;
    }
    const Value v = Compute();
    const float mag = v.magnitude();
    const bool actuated = type_ == ActionType::Button ? mag >= kPressPoint : mag > 0;
    if (actuated && !IsInProgress(phase_)) {
        value_ = v;
        Fire(ActionPhase::Started, changed, time);
        Fire(ActionPhase::Performed, changed, time);
    } else if (actuated) {
        if (type_ == ActionType::Value && !(v == value_)) {
            value_ = v;
            Fire(ActionPhase::Performed, changed, time);
        }
    } else if (IsInProgress(phase_) && !initial) {
        value_ = {};
        Fire(ActionPhase::Canceled, changed, time);
    }
}

// ---- maps ----------------------------------------------------------------------------------

Action* ActionMap::FindAction(std::string_view nameOrId) const {
    for (const auto& a : actions_) {
        if (EqualsNoCase(a->name(), nameOrId) || (!a->id().empty() && a->id() == nameOrId)) return a.get();
    }
    return nullptr;
}

namespace {

void LogUnresolvable(const std::string& path, const ActionMap& map, const Action& action) {
    for (const auto& probe : ProbeDevices()) {
        for (const auto& c : probe->controls()) {
            if (PathMatches(path, c)) return;
        }
    }
    if (!State().loggedPaths.insert(path).second) return;
    engine::Log::Warning("Input: the binding path \"" + path + "\" of action \"" + map.name() + "/" +
                         action.name() + "\" names no control of any device; the binding resolves to nothing");
}

}  // namespace

void ActionMap::Enable() {
    if (enabled_) return;
    InputSystem::InstallInEngine();
    enabled_ = true;
    for (auto& a : actions_) a->Enable();
    InputSystem::Register(nullptr);  // resolves the enabled actions
}

void ActionMap::Disable() {
    if (!enabled_) return;
    enabled_ = false;
    for (auto& a : actions_) a->Disable();
}

// ---- asset ---------------------------------------------------------------------------------

ActionAsset::~ActionAsset() {
    // Going away is not a cancel: the handlers may be gone already, so none is called.
    for (auto& m : maps_) {
        m->enabled_ = false;
        for (auto& a : m->actions_) {
            InputSystem::Unregister(a.get());
            a->phase_ = ActionPhase::Disabled;
        }
    }
}

std::vector<Binding> ActionAsset::bindings() const {
    std::vector<Binding> out;
    for (const auto& m : maps_) out.insert(out.end(), m->bindings().begin(), m->bindings().end());
    return out;
}

std::vector<Action*> ActionAsset::actions() const {
    std::vector<Action*> out;
    for (const auto& m : maps_)
        for (const auto& a : m->actions()) out.push_back(a.get());
    return out;
}

void ActionAsset::SetBindingMask(std::optional<Binding> mask) {
    bindingMask_ = std::move(mask);
    InputSystem::Register(nullptr);
}

void ActionAsset::SetDevices(std::optional<std::vector<Device*>> devices) {
    devices_ = std::move(devices);
    InputSystem::Register(nullptr);
}

ActionMap* ActionAsset::FindActionMap(std::string_view nameOrId) const {
    for (const auto& m : maps_) {
        if (EqualsNoCase(m->name(), nameOrId) || (!m->id().empty() && m->id() == nameOrId)) return m.get();
    }
    return nullptr;
}

Action* ActionAsset::FindAction(std::string_view nameOrId, bool throwIfNotFound) const {
    Action* found = nullptr;
    const size_t slash = nameOrId.find('/');
    if (slash != std::string_view::npos) {
        if (auto* m = FindActionMap(nameOrId.substr(0, slash))) found = m->FindAction(nameOrId.substr(slash + 1));
    } else {
        for (const auto& m : maps_) {
            if ((found = m->FindAction(nameOrId))) break;
        }
    }
    if (!found && throwIfNotFound)
        throw std::invalid_argument("no action \"" + std::string(nameOrId) + "\" in \"" + name_ + "\"");
    return found;
}

int ActionAsset::FindBinding(const Binding& mask, Action** action) const {
    int index = 0;
    for (const auto& m : maps_) {
        for (const auto& b : m->bindings()) {
            if (b.Matches(mask) && (!mask.groups.empty() ? !b.groups.empty() : true)) {
                if (action) *action = m->FindAction(b.action);
                return index;
            }
            ++index;
        }
    }
    if (action) *action = nullptr;
    return -1;
}

int ActionAsset::FindControlScheme(std::string_view name) const {
    for (size_t i = 0; i < schemes_.size(); ++i) {
        if (EqualsNoCase(schemes_[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

bool ActionAsset::Contains(const Action* action) const {
    return action && action->actionMap() && action->actionMap()->asset() == this;
}

void ActionAsset::Enable() {
    for (auto& m : maps_) m->Enable();
}

void ActionAsset::Disable() {
    for (auto& m : maps_) m->Disable();
}

// ---- definition ----------------------------------------------------------------------------

namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& place, const std::string& what) {
    throw DefinitionError("input action definition: " + place + ": " + what);
}

std::string Str(const json& obj, const char* key, const std::string& place, bool required) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        if (required) Fail(place + "." + key, "missing");
        return {};
    }
    if (!it->is_string()) Fail(place + "." + key, "not a string");
    return it->get<std::string>();
}

bool Flag(const json& obj, const char* key, const std::string& place) {
    const auto it = obj.find(key);
    if (it == obj.end()) return false;
    if (!it->is_boolean()) Fail(place + "." + key, "not true or false");
    return it->get<bool>();
}

const json& Array(const json& obj, const char* key, const std::string& place) {
    static const json empty = json::array();
    const auto it = obj.find(key);
    if (it == obj.end()) return empty;
    if (!it->is_array()) Fail(place + "." + key, "not a list");
    return *it;
}

}  // namespace

std::unique_ptr<ActionAsset> ActionAsset::FromJson(std::string_view text) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        throw DefinitionError("input action definition: not JSON at byte " + std::to_string(e.byte) + ": " +
                              e.what());
    }
    if (!doc.is_object()) Fail("top level", "not an object");
    auto asset = std::unique_ptr<ActionAsset>(new ActionAsset);
    asset->name_ = Str(doc, "name", "top level", false);
    const json& maps = Array(doc, "maps", "top level");
    for (size_t mi = 0; mi < maps.size(); ++mi) {
        const std::string mp = "maps[" + std::to_string(mi) + "]";
        const json& jm = maps[mi];
        if (!jm.is_object()) Fail(mp, "not an object");
        auto map = std::make_unique<ActionMap>();
        map->asset_ = asset.get();
        map->name_ = Str(jm, "name", mp, true);
        map->id_ = Str(jm, "id", mp, false);
        const json& actions = Array(jm, "actions", mp);
        for (size_t ai = 0; ai < actions.size(); ++ai) {
            const std::string ap = mp + ".actions[" + std::to_string(ai) + "]";
            const json& ja = actions[ai];
            if (!ja.is_object()) Fail(ap, "not an object");
            auto action = std::make_unique<Action>();
            action->map_ = map.get();
            action->name_ = Str(ja, "name", ap, true);
            action->id_ = Str(ja, "id", ap, false);
            if (map->FindAction(action->name_)) Fail(ap + ".name", "a second action \"" + action->name_ + "\"");
            const std::string type = Str(ja, "type", ap, true);
            if (type == "Value") action->type_ = ActionType::Value;
            else if (type == "Button") action->type_ = ActionType::Button;
            else if (type == "PassThrough") action->type_ = ActionType::PassThrough;
            else Fail(ap + ".type", "unknown action type \"" + type + "\"");
            action->expectedControlType_ = Str(ja, "expectedControlType", ap, false);
            action->initialStateCheck_ = Flag(ja, "initialStateCheck", ap);
            map->actions_.push_back(std::move(action));
        }
        const json& bindings = Array(jm, "bindings", mp);
        bool inComposite = false;
        for (size_t bi = 0; bi < bindings.size(); ++bi) {
            const std::string bp = mp + ".bindings[" + std::to_string(bi) + "]";
            const json& jb = bindings[bi];
            if (!jb.is_object()) Fail(bp, "not an object");
            Binding b;
            b.name = Str(jb, "name", bp, false);
            b.id = Str(jb, "id", bp, false);
            b.path = Str(jb, "path", bp, true);
            b.interactions = Str(jb, "interactions", bp, false);
            b.groups = Str(jb, "groups", bp, false);
            b.action = Str(jb, "action", bp, true);
            b.isComposite = Flag(jb, "isComposite", bp);
            b.isPartOfComposite = Flag(jb, "isPartOfComposite", bp);
            Action* action = map->FindAction(b.action);
            if (!action) Fail(bp + ".action", "no action \"" + b.action + "\" in map \"" + map->name_ + "\"");
            if (!b.interactions.empty() && b.interactions != "Tap")
                Fail(bp + ".interactions", "unknown interaction \"" + b.interactions + "\"");
            if (b.isComposite) {
                if (b.path != "Dpad" && b.path != "2DVector")
                    Fail(bp + ".path", "unknown composite \"" + b.path + "\"");
                inComposite = true;
            } else if (b.isPartOfComposite) {
                if (!inComposite) Fail(bp, "a composite part without a composite before it");
                if (b.name != "up" && b.name != "down" && b.name != "left" && b.name != "right")
                    Fail(bp + ".name", "unknown composite part \"" + b.name + "\"");
            } else {
                inComposite = false;
            }
            if (!b.isPartOfComposite) action->bindings_.push_back(static_cast<int>(map->bindings_.size()));
            map->bindings_.push_back(std::move(b));
        }
        if (asset->FindActionMap(map->name_)) Fail(mp + ".name", "a second map \"" + map->name_ + "\"");
        asset->maps_.push_back(std::move(map));
    }
    const json& schemes = Array(doc, "controlSchemes", "top level");
    for (size_t si = 0; si < schemes.size(); ++si) {
        const std::string sp = "controlSchemes[" + std::to_string(si) + "]";
        const json& js = schemes[si];
        if (!js.is_object()) Fail(sp, "not an object");
        ControlScheme s;
        s.name = Str(js, "name", sp, true);
        s.bindingGroup = Str(js, "bindingGroup", sp, false);
        if (s.bindingGroup.empty()) s.bindingGroup = s.name;
        const json& devices = Array(js, "devices", sp);
        for (size_t di = 0; di < devices.size(); ++di) {
            const std::string dp = sp + ".devices[" + std::to_string(di) + "]";
            if (!devices[di].is_object()) Fail(dp, "not an object");
            s.deviceRequirements.push_back({Str(devices[di], "devicePath", dp, true), Flag(devices[di], "isOptional", dp)});
        }
        asset->schemes_.push_back(std::move(s));
    }
    return asset;
}

// ---- system --------------------------------------------------------------------------------

// Binds the enabled action to the controls of the devices it may use.
void InputSystem::Resolve(Action& action) {
    auto& out = action.resolved_;
    out.clear();
    ActionMap& map = *action.actionMap();
    const ActionAsset& asset = *map.asset();
    std::vector<Device*> devices;
    if (asset.devices()) devices = *asset.devices();
    else for (auto& d : State().devices) devices.push_back(d.get());
    const auto& mask = asset.bindingMask();
    auto add = [&](int binding, int part, const Binding& b, bool tap) {
        if (mask && !b.Matches(*mask)) return;
        LogUnresolvable(b.path, map, action);
        for (Device* d : devices) {
            for (auto& c : d->controls()) {
                if (PathMatches(b.path, c)) out.push_back({binding, part, &c, tap});
            }
        }
    };
    const auto& bindings = map.bindings();
    for (int index : action.bindingIndices()) {
        const Binding& b = bindings[index];
        if (!b.isComposite) {
            add(index, -1, b, b.interactions == "Tap");
            continue;
        }
        for (size_t p = index + 1; p < bindings.size() && bindings[p].isPartOfComposite; ++p) {
            static constexpr std::string_view kParts[] = {"up", "down", "left", "right"};
            const int part = static_cast<int>(std::find(std::begin(kParts), std::end(kParts), bindings[p].name) - std::begin(kParts));
            add(index, part, bindings[p], false);
        }
    }
}

void InputSystem::Register(Action* action) {
    auto& s = State();
    if (action && std::find(s.actions.begin(), s.actions.end(), action) == s.actions.end()) s.actions.push_back(action);
    if (!action) {
        for (Action* a : s.actions) Resolve(*a);
    }
}

void InputSystem::Unregister(Action* action) {
    auto& s = State();
    s.actions.erase(std::remove(s.actions.begin(), s.actions.end(), action), s.actions.end());
}

std::vector<Device*> InputSystem::devices() {
    std::vector<Device*> out;
    for (auto& d : State().devices) out.push_back(d.get());
    return out;
}

Device* InputSystem::AddDevice(std::string layout, std::string name) {
    auto& s = State();
    s.devices.push_back(std::make_unique<Device>(std::move(layout), std::move(name)));
    Register(nullptr);
    return s.devices.back().get();
}

void InputSystem::RemoveDevice(Device* device) {
    auto& s = State();
    for (auto it = s.gamepads.begin(); it != s.gamepads.end();) {
        it = it->second == device ? s.gamepads.erase(it) : std::next(it);
    }
    auto keep = std::move(s.devices);
    for (auto& d : keep) {
        if (d.get() != device) s.devices.push_back(std::move(d));
    }
    // Actions must drop controls of the device before it goes.
    Register(nullptr);
}

Device* InputSystem::FindDevice(std::string_view layout) {
    for (auto& d : State().devices) {
        if (d->IsA(layout)) return d.get();
    }
    return nullptr;
}

void InputSystem::Reset() {
    auto& s = State();
    for (Action* a : std::vector<Action*>(s.actions)) a->Disable();
    s.devices.clear();
    s.queue.clear();
    s.gamepads.clear();
    s.loggedPaths.clear();
}

void InputSystem::QueueValue(Device* device, std::string_view control, Value value) {
    if (device) State().queue.push_back({device->id(), std::string(control), value});
}

std::string KeyControlName(std::string_view key) {
    if (key.size() == 1) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
        if (c >= 'a' && c <= 'z') return std::string(1, c);
        if (c >= '0' && c <= '9') return std::string("digit") + c;
        if (c == ' ') return "space";
        return {};
    }
    static const std::pair<std::string_view, std::string_view> kNames[] = {
        {"Up", "upArrow"},       {"Down", "downArrow"},     {"Left", "leftArrow"},      {"Right", "rightArrow"},
        {"Return", "enter"},     {"Escape", "escape"},      {"Space", "space"},         {"Tab", "tab"},
        {"Left Shift", "leftShift"}, {"Right Shift", "rightShift"}, {"Backspace", "backspace"}, {"Keypad Enter", "enter"},
    };
    for (const auto& [from, to] : kNames) {
        if (key == from) return std::string(to);
    }
    return {};
}

namespace {

void TakeWindowEvents(SystemState& s) {
    auto events = engine::InputEvents::Take();
    if (events.empty()) return;
    auto device = [&](const char* layout) {
        Device* d = InputSystem::FindDevice(layout);
        return d ? d : InputSystem::AddDevice(layout);
    };
    auto gamepad = [&](int instance) {
        auto it = s.gamepads.find(instance);
        if (it != s.gamepads.end()) return it->second;
        Device* d = InputSystem::AddDevice("Gamepad", "Gamepad" + std::to_string(instance));
        s.gamepads[instance] = d;
        return d;
    };
    static const std::pair<std::string_view, std::string_view> kButtons[] = {
        {"a", "buttonSouth"},        {"b", "buttonEast"},           {"x", "buttonWest"},   {"y", "buttonNorth"},
        {"leftshoulder", "leftShoulder"}, {"rightshoulder", "rightShoulder"}, {"start", "start"}, {"back", "select"},
    };
    for (const auto& e : events) {
        using K = engine::InputEvent::Kind;
        switch (e.kind) {
        case K::KeyDown:
        case K::KeyUp: {
            const std::string control = KeyControlName(e.name);
            if (!control.empty()) InputSystem::QueueButton(device("Keyboard"), control, e.kind == K::KeyDown);
            break;
        }
        case K::ControllerButtonDown:
        case K::ControllerButtonUp: {
            const bool down = e.kind == K::ControllerButtonDown;
            Device* pad = gamepad(e.device);
            static const std::pair<std::string_view, std::pair<int, float>> kDpad[] = {
                {"dpup", {1, 1.f}}, {"dpdown", {1, -1.f}}, {"dpleft", {0, -1.f}}, {"dpright", {0, 1.f}}};
            bool handled = false;
            for (const auto& [name, axis] : kDpad) {
                if (e.name == name) {
                    s.queue.push_back({pad->id(), "dpad", Value{down ? axis.second : 0.f}, axis.first});
                    handled = true;
                }
            }
            for (const auto& [from, to] : kButtons) {
                if (!handled && e.name == from) InputSystem::QueueButton(pad, to, down);
            }
            break;
        }
        case K::ControllerAxis: {
            Device* pad = gamepad(e.device);
            // The window's y axes point down; the gamepad's up.
            if (e.name == "leftx") s.queue.push_back({pad->id(), "leftStick", Value{e.value}, 0});
            else if (e.name == "lefty") s.queue.push_back({pad->id(), "leftStick", Value{-e.value}, 1});
            else if (e.name == "rightx") s.queue.push_back({pad->id(), "rightStick", Value{e.value}, 0});
            else if (e.name == "righty") s.queue.push_back({pad->id(), "rightStick", Value{-e.value}, 1});
            else if (e.name == "lefttrigger") InputSystem::QueueValue(pad, "leftTrigger", Value{std::max(e.value, 0.f)});
            else if (e.name == "righttrigger") InputSystem::QueueValue(pad, "rightTrigger", Value{std::max(e.value, 0.f)});
            break;
        }
        case K::MouseMotion:
            InputSystem::QueueValue(device("Mouse"), "delta", Value{e.value, -e.value2});
            break;
        }
    }
}

}  // namespace

void InputSystem::Update() {
    auto& s = State();
    TakeWindowEvents(s);
    const double time = engine::Engine::Exists() ? engine::Time::realtimeSinceStartup() : 0;
    // A pointer's delta lasts one update unless it moved again.
    std::unordered_set<int> movedPointers;
    for (const auto& q : s.queue) {
        if (q.control == "delta") movedPointers.insert(q.device);
    }
    std::vector<Queued> batch;
    for (auto& d : s.devices) {
        Control* delta = d->IsA("Pointer") ? d->FindControl("delta") : nullptr;
        if (delta && !(delta->value == Value{}) && !movedPointers.count(d->id())) batch.push_back({d->id(), "delta", {}});
    }
    batch.insert(batch.end(), std::make_move_iterator(s.queue.begin()), std::make_move_iterator(s.queue.end()));
    s.queue.clear();

    for (Action* a : std::vector<Action*>(s.actions)) {
        if (a->pendingInitial_) {
            a->pendingInitial_ = false;
            a->Evaluate(time, nullptr, true);
        }
        if (a->tapDown_) a->Evaluate(time, nullptr, false);  // the tap's time limit
    }
    std::vector<Control*> changed;
    for (const auto& q : batch) {
        auto it = std::find_if(s.devices.begin(), s.devices.end(), [&](auto& d) { return d->id() == q.device; });
        if (it == s.devices.end()) continue;  // the device went away
        Control* control = (*it)->FindControl(q.control);
        if (!control) continue;
        changed.clear();
        ApplyToControl(**it, *control, q, changed);
        for (Control* c : changed) {
            // A handler may disable actions; work on a snapshot and skip those that went.
            for (Action* a : std::vector<Action*>(s.actions)) {
                if (std::find(s.actions.begin(), s.actions.end(), a) == s.actions.end()) continue;
                const auto& res = a->resolved_;
                if (std::any_of(res.begin(), res.end(), [&](const auto& r) { return r.control == c; }))
                    a->Evaluate(time, c, false);
            }
        }
    }
}

void InputSystem::InstallInEngine() {
    if (!engine::Engine::Exists() || State().installed) return;
    // The flag goes back when the engine drops the poller with itself.
    struct Installed {
        ~Installed() { State().installed = false; }
    };
    auto token = std::make_shared<Installed>();
    State().installed = true;
    engine::Engine::Current().AddTransferPoller([token] { InputSystem::Update(); });
}

}  // namespace input
