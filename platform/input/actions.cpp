#include "input/actions.h"

#include "engine/engine.h"
#include "engine/input_events.h"
#include "engine/log.h"
#include "engine/screen.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iterator>
#include <map>
#include <new>
#include <set>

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
    bool installed = false;
    SystemState() { fingers.fill(-1); }
};

// Constant-initialised storage (no guard on every change): built on first use.
alignas(SystemState) unsigned char gStateStorage[sizeof(SystemState)];
SystemState* gState = nullptr;
inline SystemState& State() {
    if (!gState) [[unlikely]] gState = new (gStateStorage) SystemState;
    return *gState;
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

bool IsInProgress(ActionPhase p) { return p == ActionPhase::Started || p == ActionPhase::Performed; }

// How strongly a control is actuated: its value's length, and its square (what compares
// without a square root on the way of every change).
float Strength(const Control& c) {
    return c.type == ControlType::Button || c.type == ControlType::Axis ? std::fabs(c.value.x) : c.value.magnitude();
}
float SquaredLength(const Value& v) { return v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w; }

double Now() { return engine::Engine::Exists() ? engine::Time::realtimeSinceStartup() : 0; }

}  // namespace

// ---- notifications -------------------------------------------------------------------------

ActionEvent::~ActionEvent() {
    // Destroyed by a listener: the outermost running call keeps the entries until it returns.
    Call* outermost = calls_;
    for (Call* c = calls_; c; c = c->outer) {
        c->alive = false;
        outermost = c;
    }
    if (outermost) outermost->kept = std::move(entries_);
}

template <class Pred>
void ActionEvent::RemoveWhere(Pred pred, bool firstOnly) {
    for (auto& e : entries_) {
        if (e.removed || !pred(e.listener)) continue;
        e.removed = true;
        dirty_ = true;
        if (firstOnly) break;
    }
    if (!calls_) Compact();
}

void ActionEvent::RemoveListener(const Listener& listener) {
    if (listener) RemoveWhere([&](const Listener& l) { return l == listener; }, true);
}

void ActionEvent::RemoveListener(engine::ListenerToken token) {
    RemoveWhere([&](const Listener& l) { return l.HasToken(token); }, true);
}

void ActionEvent::RemoveListenersOf(const void* owner) {
    if (owner) RemoveWhere([&](const Listener& l) { return l.Owner() == owner; }, false);
}

std::size_t ActionEvent::ListenerCount() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.removed; }));
}

void ActionEvent::Compact() {
    if (!dirty_) return;
    std::erase_if(entries_, [](const Entry& e) { return e.removed; });
    dirty_ = false;
}

bool ActionEvent::Invoke(const CallbackContext& context) {
    const std::size_t count = entries_.size();  // listeners added by a listener wait for the next call
    if (count == 0) return true;
    Call call{true, calls_};
    // Unlinked again by `leave`, unless a listener destroyed the list (then nothing is left to
    // point at it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
    calls_ = &call;
#pragma GCC diagnostic pop
    struct Leave {
        ActionEvent* self;
        Call& call;
        ~Leave() {
            if (!call.alive) return;
            self->calls_ = call.outer;
            if (!self->calls_) self->Compact();
        }
    } leave{this, call};
    for (std::size_t i = 0; i < count; ++i) {
        if (entries_[i].removed) continue;
        // A listener that adds entries may move the list: the delegate has read what it
        // calls before the call starts, and a callable lives on the heap, so the entry is
        // not needed during the call. Removed entries stay until the outermost call ends.
        entries_[i].listener(context);
        if (!call.alive) return false;
    }
    return true;
}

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
    if (pendingInitial_) InputSystem::Attend(this);
}

void Action::Disable() {
    if (!enabled()) return;
    InputSystem::Unregister(this);
    if (IsInProgress(phase_)) {
        value_ = {};
        if (!Fire(ActionPhase::Canceled, nullptr, Now())) return;
    }
    phase_ = ActionPhase::Disabled;
    resolved_.clear();
    direct_.clear();
    composites_.clear();
}

inline void Action::UpdatePart(Composite& k, int part) {
    float strongest = 0;
    for (const Control* c : k.parts[part]) strongest = std::max(strongest, Strength(*c));
    // The four parts are read before the new one is stored: a wide read of a value just
    // stored narrow would wait for the store.
    float up = k.strength[0], down = k.strength[1], left = k.strength[2], right = k.strength[3];
    switch (part) {
    case 0: up = strongest; break;
    case 1: down = strongest; break;
    case 2: left = strongest; break;
    default: right = strongest; break;
    }
    k.strength[part] = strongest;
    float x = right - left;
    float y = up - down;
    const float squared = x * x + y * y;
    if (squared > 1.f) {
        const float length = std::sqrt(squared);
        x /= length, y /= length;
    }
    k.xy = {x, y};  // stored together, as Compute reads them
    k.squaredLength = squared;
}

void Action::UpdateComposites() {
    for (auto& k : composites_)
        for (int part = 0; part < 4; ++part) UpdatePart(k, part);
}

inline Value Action::Compute() const {
    Value best;
    float bestSquared = -1;
    for (int e : direct_) {
        const Value& v = resolved_[e].control->value;
        const float m = SquaredLength(v);
        if (m > bestSquared) bestSquared = m, best = v;
    }
    for (const auto& k : composites_)
        if (k.squaredLength > bestSquared) bestSquared = k.squaredLength, best = Value{k.xy[0], k.xy[1]};
    return best;
}

inline bool Action::Fire(ActionPhase phase, const Control* control, double time) {
    phase_ = phase;
    const CallbackContext ctx{this, phase, value_, control, time};
    switch (phase) {
    case ActionPhase::Started: return started.Invoke(ctx);
    case ActionPhase::Performed: return performed.Invoke(ctx);
    case ActionPhase::Canceled:
        if (!canceled.Invoke(ctx)) return false;
        if (phase_ == ActionPhase::Canceled) phase_ = ActionPhase::Waiting;
        return true;
    default: return true;
    }
}

bool Action::Evaluate(double time, int entry, bool initial) {
    if (!enabled()) return true;
    const Resolved* via = entry >= 0 ? &resolved_[entry] : nullptr;
    const Control* changed = via ? via->control : nullptr;
    if (via && via->tap) {
        const bool down = Strength(*changed) >= kPressPoint;
        if (down && !tapDown_) {
            tapDown_ = true;
            tapStart_ = time;
            value_ = changed->value;
            InputSystem::Attend(this);
            return Fire(ActionPhase::Started, changed, time);
        }
        if (!down && tapDown_) {
            tapDown_ = false;
            if (phase_ == ActionPhase::Started && time - tapStart_ <= kTapDuration) {
                if (!Fire(ActionPhase::Performed, changed, time)) return false;
                if (phase_ == ActionPhase::Performed) phase_ = ActionPhase::Waiting;
            }
            value_ = {};
        }
        return true;
    }
    if (!via && tapDown_) {  // the once-per-update time limit
        if (phase_ == ActionPhase::Started && time - tapStart_ > kTapDuration) {
            value_ = {};
            return Fire(ActionPhase::Canceled, nullptr, time);
        }
        return true;
    }
    if (type_ == ActionType::PassThrough) {
        if (!via) return true;
        value_ = changed->value;
        return Fire(ActionPhase::Performed, changed, time);
    }
    if (via && via->composite >= 0) UpdatePart(composites_[via->composite], via->part);
    else if (!via) UpdateComposites();
    const Value v = Compute();
    const float squared = SquaredLength(v);
    const bool actuated = type_ == ActionType::Button ? squared >= kPressPoint * kPressPoint : squared > 0;
    if (actuated && !IsInProgress(phase_)) {
        value_ = v;
        if (!Fire(ActionPhase::Started, changed, time)) return false;
        // A started handler may have disabled the action: nothing more then.
        if (phase_ != ActionPhase::Started) return true;
        return Fire(ActionPhase::Performed, changed, time);
    }
    if (actuated) {
        if (type_ == ActionType::Value && !(v == value_)) {
            value_ = v;
            return Fire(ActionPhase::Performed, changed, time);
        }
        return true;
    }
    if (IsInProgress(phase_) && !initial) {
        value_ = {};
        return Fire(ActionPhase::Canceled, changed, time);
    }
    return true;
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
    action.direct_.clear();
    action.composites_.clear();
    ActionMap& map = *action.actionMap();
    const ActionAsset& asset = *map.asset();
    std::vector<Device*> devices;
    if (asset.devices()) devices = *asset.devices();
    else for (auto& d : State().devices) devices.push_back(d.get());
    const auto& mask = asset.bindingMask();
    auto add = [&](int binding, int part, const Binding& b, bool tap, int composite) {
        if (mask && !b.Matches(*mask)) return;
        LogUnresolvable(b.path, map, action);
        for (Device* d : devices) {
            for (auto& c : d->controls()) {
                if (!PathMatches(b.path, c)) continue;
                const int entry = static_cast<int>(out.size());
                out.push_back({binding, part, &c, tap, composite});
                if (composite < 0) action.direct_.push_back(entry);
                else action.composites_[composite].parts[part].push_back(&c);
            }
        }
    };
    const auto& bindings = map.bindings();
    for (int index : action.bindingIndices()) {
        const Binding& b = bindings[index];
        if (!b.isComposite) {
            add(index, -1, b, b.interactions == "Tap", -1);
            continue;
        }
        const int composite = static_cast<int>(action.composites_.size());
        action.composites_.emplace_back();
        for (size_t p = index + 1; p < bindings.size() && bindings[p].isPartOfComposite; ++p) {
            static constexpr std::string_view kParts[] = {"up", "down", "left", "right"};
            const int part = static_cast<int>(std::find(std::begin(kParts), std::end(kParts), bindings[p].name) - std::begin(kParts));
            add(index, part, bindings[p], false, composite);
        }
    }
    action.UpdateComposites();
}

void InputSystem::Register(Action* action) {
    auto& s = State();
    if (action) {
        if (std::find(s.actions.begin(), s.actions.end(), action) == s.actions.end()) s.actions.push_back(action);
        return;
    }
    // Every control's list of bound actions anew, in the order the actions were enabled;
    // an action bound twice to one control is evaluated once, by its last entry for it.
    for (auto& d : s.devices)
        for (auto& c : d->controls()) c.actions.clear();
    for (Action* a : s.actions) {
        Resolve(*a);
        for (int e = 0; e < static_cast<int>(a->resolved_.size()); ++e) {
            auto& list = a->resolved_[e].control->actions;
            if (!list.empty() && list.back().action == a) list.back().entry = e;
            else list.push_back({a, e});
        }
    }
    ++s.bindingsVersion;
}

void InputSystem::Unregister(Action* action) {
    auto& s = State();
    for (const auto& r : action->resolved_)
        std::erase_if(r.control->actions, [&](const BoundAction& b) { return b.action == action; });
    std::erase(s.actions, action);
    std::erase(s.attention, action);
    ++s.bindingsVersion;
}

void InputSystem::Attend(Action* action) {
    auto& s = State();
    if (std::find(s.attention.begin(), s.attention.end(), action) == s.attention.end()) s.attention.push_back(action);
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
    for (auto& e : s.queue)
        if (e.device == device) e.device = nullptr;
    std::erase_if(s.held, [&](const auto& h) { return h.first == device; });
    auto it = std::find_if(s.devices.begin(), s.devices.end(), [&](auto& d) { return d.get() == device; });
    if (it == s.devices.end()) return;
    std::unique_ptr<Device> gone = std::move(*it);
    s.devices.erase(it);
    for (auto& c : gone->controls()) c.actions.clear();
    // Actions must drop controls of the device before it goes.
    Register(nullptr);
    if (s.updating) s.removed.push_back(std::move(gone));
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
    // During an update (a handler) the controls in use stay until it ends.
    if (s.updating) std::move(s.devices.begin(), s.devices.end(), std::back_inserter(s.removed));
    s.devices.clear();
    s.queue.clear();
    s.applying = 0;
    s.attention.clear();
    s.held.clear();
    s.gamepads.clear();
    s.fingers.fill(-1);
    s.primaryFinger = -1;
    s.loggedPaths.clear();
}

void InputSystem::QueueValue(Device* device, std::string_view control, Value value) {
    if (!device) return;
    if (Control* c = device->FindControl(control)) QueueValue(c, value);
}

void InputSystem::QueueValue(Control* control, Value value) {
    if (!control || !control->device) return;
    auto& s = State();
    if (control->accumulates) {
        // Onto what is already queued for the same update (not the one being applied).
        const int index = control->device->IndexOf(*control);
        for (auto it = s.queue.begin() + static_cast<std::ptrdiff_t>(s.applying); it != s.queue.end(); ++it) {
            if (it->device != control->device || it->control != index || it->component != -1) continue;
            it->value.x += value.x;
            it->value.y += value.y;
            it->value.z += value.z;
            it->value.w += value.w;
            return;
        }
    }
    Queued& q = s.queue.emplace_back();
    q.device = control->device;
    q.control = control->device->IndexOf(*control);
    // Field by field, from the registers the value came in.
    q.value.x = value.x;
    q.value.y = value.y;
    q.value.z = value.z;
    q.value.w = value.w;
    q.component = -1;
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

// Queues a change of one component (0 x, 1 y) of a 2-D control.
void QueueComponent(SystemState& s, Device* device, std::string_view control, float value, int component) {
    if (Control* c = device->FindControl(control)) s.queue.push_back({device, device->IndexOf(*c), Value{value}, component});
}

// Pointer positions have their origin at the bottom left, as the deltas point up.
Value ScreenPoint(const engine::InputEvent& e) { return {e.x, static_cast<float>(engine::Screen::height()) - e.y}; }
Value ScreenDelta(const engine::InputEvent& e) { return {e.value, -e.value2}; }

void TakeTouch(SystemState& s, Device* screen, const engine::InputEvent& e, double time) {
    using K = engine::InputEvent::Kind;
    auto slotOf = [&](int finger) {
        for (int i = 0; i < static_cast<int>(s.fingers.size()); ++i)
            if (s.fingers[i] == finger) return i;
        return -1;
    };
    int slot = slotOf(e.device);
    if (e.kind == K::TouchDown && slot < 0) {
        slot = slotOf(-1);
        if (slot < 0) return;  // more fingers than the screen tracks
        s.fingers[slot] = e.device;
    }
    if (slot < 0) return;  // a finger that went down before the input system looked
    const std::string touch = "touch" + std::to_string(slot) + "/";
    const bool primary = s.primaryFinger == e.device || (e.kind == K::TouchDown && s.primaryFinger < 0);
    auto both = [&](std::string_view control, Value v) {
        InputSystem::QueueValue(screen, touch + std::string(control), v);
        if (!primary) return;
        InputSystem::QueueValue(screen, "primaryTouch/" + std::string(control), v);
        InputSystem::QueueValue(screen, control, v);  // the pointer's own controls follow the primary touch
    };
    switch (e.kind) {
    case K::TouchDown:
        if (primary) s.primaryFinger = e.device, s.primaryDownAt = time;
        both("position", ScreenPoint(e));
        both("press", Value{1});
        break;
    case K::TouchMotion:
        both("position", ScreenPoint(e));
        both("delta", ScreenDelta(e));
        break;
    default:  // up
        both("position", ScreenPoint(e));
        both("press", Value{0});
        if (primary && time - s.primaryDownAt <= kTapDuration) {
            InputSystem::QueueButton(screen, touch + "tap", true);
            InputSystem::QueueButton(screen, "primaryTouch/tap", true);
        }
        if (primary) s.primaryFinger = -1;
        s.fingers[slot] = -1;
        break;
    }
}

void TakeWindowEvents(SystemState& s, double time) {
    auto events = engine::InputEvents::Take();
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
    static const std::pair<std::string_view, const char*> kMouseButtons[] = {
        {"left", "leftButton"}, {"right", "rightButton"}, {"middle", "middleButton"}};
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
                    QueueComponent(s, pad, "dpad", down ? axis.second : 0.f, axis.first);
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
            if (e.name == "leftx") QueueComponent(s, pad, "leftStick", e.value, 0);
            else if (e.name == "lefty") QueueComponent(s, pad, "leftStick", -e.value, 1);
            else if (e.name == "rightx") QueueComponent(s, pad, "rightStick", e.value, 0);
            else if (e.name == "righty") QueueComponent(s, pad, "rightStick", -e.value, 1);
            else if (e.name == "lefttrigger") InputSystem::QueueValue(pad, "leftTrigger", Value{std::max(e.value, 0.f)});
            else if (e.name == "righttrigger") InputSystem::QueueValue(pad, "rightTrigger", Value{std::max(e.value, 0.f)});
            break;
        }
        case K::MouseMotion: {
            Device* mouse = device("Mouse");
            InputSystem::QueueValue(mouse, "position", ScreenPoint(e));
            InputSystem::QueueValue(mouse, "delta", ScreenDelta(e));
            break;
        }
        case K::MouseButtonDown:
        case K::MouseButtonUp: {
            Device* mouse = device("Mouse");
            const bool down = e.kind == K::MouseButtonDown;
            InputSystem::QueueValue(mouse, "position", ScreenPoint(e));
            for (const auto& [from, to] : kMouseButtons) {
                if (e.name != from) continue;
                InputSystem::QueueButton(mouse, to, down);
                if (from == "left") InputSystem::QueueButton(mouse, "press", down);
            }
            break;
        }
        case K::MouseWheel:
            InputSystem::QueueValue(device("Mouse"), "scroll", Value{e.value, e.value2});
            break;
        case K::TouchDown:
        case K::TouchUp:
        case K::TouchMotion:
            TakeTouch(s, device("Touchscreen"), e, time);
            break;
        case K::PenDown:
        case K::PenUp:
        case K::PenMotion: {
            Device* pen = device("Pen");
            InputSystem::QueueValue(pen, "position", ScreenPoint(e));
            if (e.kind == K::PenMotion) {
                InputSystem::QueueValue(pen, "delta", ScreenDelta(e));
            } else {
                InputSystem::QueueButton(pen, "tip", e.kind == K::PenDown);
                InputSystem::QueueButton(pen, "press", e.kind == K::PenDown);
            }
            break;
        }
        }
    }
}

// Sets one queued value on its control (and a stick's direction children); the controls
// that changed go to `changed`, at most five.
int ApplyToControl(SystemState& s, const Queued& q, Control* changed[5]) {
    auto& controls = q.device->controls();
    Control& control = controls[q.control];
    Value v = control.value;
    if (q.component == 0) v.x = q.value.x;
    else if (q.component == 1) v.y = q.value.x;
    else v = q.value;
    if (v == control.value) return 0;
    if (control.momentary && control.value == Value{}) s.held.emplace_back(q.device, q.control);
    control.value = v;
    int n = 0;
    changed[n++] = &control;
    if (control.type != ControlType::Vector2) return n;
    // A stick's four direction children follow it.
    const float parts[4] = {std::max(v.y, 0.f), std::max(-v.y, 0.f), std::max(-v.x, 0.f), std::max(v.x, 0.f)};
    for (int k = q.control + 1; k < static_cast<int>(controls.size()) && controls[k].parent == q.control; ++k) {
        Control& child = controls[k];
        const Value cv{parts[child.direction]};
        if (cv == child.value) continue;
        child.value = cv;
        changed[n++] = &child;
    }
    return n;
}

}  // namespace

// Evaluates every enabled action bound to `control`. A handler may enable, disable or
// rebind actions: then the control's list is read again and the actions this change
// already evaluated are skipped.
void InputSystem::Dispatch(Control& control, double time) {
    auto& s = State();
    if (control.actions.empty()) return;
    const std::uint64_t serial = ++s.dispatchSerial;
    std::uint64_t version = s.bindingsVersion;
    for (std::size_t k = 0; k < control.actions.size();) {
        const BoundAction b = control.actions[k++];
        if (b.action->dispatchMark_ == serial) continue;
        b.action->dispatchMark_ = serial;
        b.action->Evaluate(time, b.entry, false);
        if (s.bindingsVersion != version) {
            version = s.bindingsVersion;
            k = 0;
        }
    }
}

void InputSystem::Update() {
    auto& s = State();
    const double time = Now();
    if (engine::InputEvents::pending() > 0) TakeWindowEvents(s, time);
    s.updating = true;
    s.applying = s.queue.size();  // changes queued by handlers wait for the next update
    struct Done {
        SystemState& s;
        ~Done() {
            s.updating = false;
            if (s.applying >= s.queue.size()) s.queue.clear();
            else s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(s.applying));
            s.applying = 0;
            s.removed.clear();
        }
    } done{s};

    if (!s.attention.empty()) {
        s.attending = s.attention;
        for (Action* a : s.attending) {
            // Skip actions that a handler disabled (or destroyed) meanwhile.
            if (std::find(s.attention.begin(), s.attention.end(), a) == s.attention.end()) continue;
            if (a->pendingInitial_) {
                a->pendingInitial_ = false;
                if (!a->Evaluate(time, -1, true)) continue;
            }
            if (a->tapDown_) a->Evaluate(time, -1, false);  // the tap's time limit
        }
        std::erase_if(s.attention, [](Action* a) { return !a->pendingInitial_ && !a->tapDown_; });
    }

    Control* changed[5];
    // Momentary controls that no queued change sets again go back to zero first.
    for (std::size_t h = 0; h < s.held.size();) {
        // Named copies, not a structured binding: the lambda below captures them.
        Device* const device = s.held[h].first;
        const int index = s.held[h].second;
        const auto mine = s.queue.begin() + static_cast<std::ptrdiff_t>(s.applying);
        const bool setAgain =
            std::any_of(s.queue.begin(), mine, [&](const Queued& q) { return q.device == device && q.control == index; });
        if (setAgain) {
            ++h;
            continue;
        }
        s.held.erase(s.held.begin() + static_cast<std::ptrdiff_t>(h));
        const int n = ApplyToControl(s, {device, index, {}}, changed);
        for (int i = 0; i < n; ++i) Dispatch(*changed[i], time);
    }
    for (std::size_t i = 0; i < s.applying; ++i) {
        if (!s.queue[i].device) continue;  // the device went away
        // Read before any handler runs (one that queues may move the list).
        const int n = ApplyToControl(s, s.queue[i], changed);
        for (int c = 0; c < n; ++c) Dispatch(*changed[c], time);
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
