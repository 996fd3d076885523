#include "input/input_system.h"

#include "input/actions.h"
#include "input/system_state.h"

#include "engine/engine.h"
#include "engine/input_events.h"
#include "engine/log.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace input {

using detail::Queued;
using detail::State;
using detail::SystemState;
using detail::LogUnresolvable;
using detail::TakeWindowEvents;

namespace detail {

namespace {
alignas(SystemState) unsigned char gStateStorage[sizeof(SystemState)];
}  // namespace
SystemState* gState = nullptr;

SystemState& MakeState() {
    if (!gState) gState = new (gStateStorage) SystemState;
    return *gState;
}

double Now() { return engine::Engine::Exists() ? engine::Time::realtimeSinceStartup() : 0; }

namespace {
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
}  // namespace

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

void QueueComponent(Device* device, std::string_view control, float value, int component) {
    if (Control* c = device->FindControl(control))
        State().queue.push_back({device, device->IndexOf(*c), Value{value}, component});
}

}  // namespace detail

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

namespace {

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
    const double time = detail::Now();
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

void InputSystem::Install(engine::Engine& engine) {
    if (engine.hasInput()) return;
    engine.SetInput([] { InputSystem::Update(); });
}

}  // namespace input
