#pragma once
// Action assets: maps of actions bound to controls by path.
//
// An asset is built from a JSON definition (ActionAsset::FromJson):
//   { "name": ..., "maps": [ { "name", "id"?, "actions": [ { "name", "id"?, "type":
//       "Value"|"Button"|"PassThrough", "expectedControlType", "initialStateCheck" } ],
//     "bindings": [ { "name"?, "id"?, "path", "interactions"?, "groups"?, "action",
//       "isComposite"?, "isPartOfComposite"? } ] } ],
//     "controlSchemes": [ { "name", "bindingGroup", "devices": [ { "devicePath",
//       "isOptional" } ] } ] }
// A composite binding ("path": "Dpad" or "2DVector") is followed by its parts, each named
// "up", "down", "left" or "right".
//
// Control paths: "<Layout>/control[/child]", "*/{Usage}", "<Layout>/{Usage}", and '*'
// inside a component ("touch*/position"). A path that can name no control of any layout
// resolves to nothing; that is logged once per path.
//
// Phases, per action kind:
//   Value        started then performed when its control leaves its default, performed
//                on each change, canceled when back at the default. With the initial
//                state check an already actuated control triggers at the first update
//                after enabling.
//   Button       started and performed on press (magnitude >= 0.5), canceled on release.
//   PassThrough  performed on every change of a bound control; no started.
//   Tap (interaction on a binding)  started on press, performed and then canceled on a
//                release within 0.2 s, canceled alone on a later release.
// Disabling a map cancels its actions that are in progress; destroying an asset calls no
// handler (they may be gone before it).
//
// Main thread only.
#include "engine/event.h"
#include "input/devices.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace input {

enum class ActionType { Value, Button, PassThrough };
enum class ActionPhase { Disabled, Waiting, Started, Performed, Canceled };

class Action;
class ActionMap;
class ActionAsset;

// A definition that cannot be read; what() names the place ("maps[0].bindings[3].path").
class DefinitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

struct CallbackContext {
    Action* action = nullptr;
    ActionPhase phase = ActionPhase::Waiting;
    Value value;
    const Control* control = nullptr;
    double time = 0;
    bool started() const { return phase == ActionPhase::Started; }
    bool performed() const { return phase == ActionPhase::Performed; }
    bool canceled() const { return phase == ActionPhase::Canceled; }
    engine::Vector2 ReadVector2() const { return value.vector2(); }
    float ReadFloat() const { return value.x; }
    bool ReadButton() const { return value.magnitude() >= 0.5f; }
};

// The notifications of one phase of an action: delegates called in the order they were
// added, on the rules of engine::Event (a listener added during a call is first called by
// the next one; one removed during a call before its turn is skipped; an exception leaves
// the list consistent) but without a copy of the list per call, since every input change
// goes through here. Destroying the list during a call ends that call.
class ActionEvent {
public:
    using Listener = engine::Delegate<const CallbackContext&>;

    ActionEvent() = default;
    ActionEvent(const ActionEvent&) = delete;
    ActionEvent& operator=(const ActionEvent&) = delete;
    ~ActionEvent();

    void AddListener(const Listener& listener) {
        if (listener) entries_.push_back({listener, false});
    }
    template <class C, class M>
        requires engine::ListenerMethod<C, M, const CallbackContext&>
    void AddListener(C* target, M method) {
        AddListener(Listener(target, method));
    }
    template <class F>
        requires engine::ListenerCallable<F, const CallbackContext&>
    void AddListener(engine::ListenerToken token, F&& callable) {
        AddListener(Listener(token, std::forward<F>(callable)));
    }
    // The first entry equal to `listener`, or carrying `token`.
    void RemoveListener(const Listener& listener);
    template <class C, class M>
        requires engine::ListenerMethod<C, M, const CallbackContext&>
    void RemoveListener(C* target, M method) {
        RemoveListener(Listener(target, method));
    }
    void RemoveListener(engine::ListenerToken token);
    void RemoveListenersOf(const void* owner);
    std::size_t ListenerCount() const;

    // False when the list was destroyed by a listener (its owner is gone too).
    bool Invoke(const CallbackContext& context);

private:
    struct Entry {
        Listener listener;
        bool removed = false;
    };
    // One per running Invoke, innermost first: tells them the list went away.
    struct Call {
        bool alive = true;
        Call* outer = nullptr;
        // The listeners of a list destroyed during this (outermost) call: a running
        // callable stays alive until its call returns.
        std::vector<Entry> kept;
    };
    template <class Pred>
    void RemoveWhere(Pred pred, bool firstOnly);
    void Compact();

    std::vector<Entry> entries_;
    Call* calls_ = nullptr;
    bool dirty_ = false;  // entries marked removed during a call
};

class Action {
public:
    const std::string& name() const { return name_; }
    const std::string& id() const { return id_; }
    ActionType type() const { return type_; }
    const std::string& expectedControlType() const { return expectedControlType_; }
    bool initialStateCheck() const { return initialStateCheck_; }
    ActionMap* actionMap() const { return map_; }
    ActionPhase phase() const { return phase_; }
    bool enabled() const { return phase_ != ActionPhase::Disabled; }
    Value ReadValue() const { return value_; }
    // Indices into the map's bindings.
    const std::vector<int>& bindingIndices() const { return bindings_; }
    // The controls the action's bindings resolved to at the last enable.
    std::vector<const Control*> controls() const;

    ActionEvent started, performed, canceled;

private:
    friend class ActionMap;
    friend class ActionAsset;
    friend class InputSystem;
    struct Resolved {
        int binding;         // the binding, or the composite's head
        int part = -1;       // 0 up, 1 down, 2 left, 3 right for composite parts
        Control* control;
        bool tap = false;
        int composite = -1;  // index into composites_ for parts
    };
    // A composite's state, kept up to date part by part as its controls change.
    struct Composite {
        std::vector<const Control*> parts[4];  // the controls of each direction
        float strength[4] = {};     // the strongest control of each direction
        std::array<float, 2> xy{};  // the vector, at most of length 1
        float squaredLength = 0;    // its squared length before that limit
    };
    void Enable();
    void Disable();
    // `entry`: the resolved entry whose control changed, -1 for a check without a change.
    // False when the action was destroyed by a handler.
    bool Evaluate(double time, int entry, bool initial);
    // False when the action was destroyed by a handler.
    bool Fire(ActionPhase phase, const Control* control, double time);
    void UpdatePart(Composite& composite, int part);
    void UpdateComposites();
    Value Compute() const;

    std::string name_, id_, expectedControlType_;
    ActionType type_ = ActionType::Value;
    bool initialStateCheck_ = false;
    ActionMap* map_ = nullptr;
    std::vector<int> bindings_;
    std::vector<Resolved> resolved_;
    std::vector<int> direct_;  // entries outside composites
    std::vector<Composite> composites_;
    ActionPhase phase_ = ActionPhase::Disabled;
    Value value_;
    bool pendingInitial_ = false;
    double tapStart_ = 0;
    bool tapDown_ = false;
    std::uint64_t dispatchMark_ = 0;  // the last change that evaluated this action
};

class ActionMap {
public:
    const std::string& name() const { return name_; }
    const std::string& id() const { return id_; }
    ActionAsset* asset() const { return asset_; }
    const std::vector<std::unique_ptr<Action>>& actions() const { return actions_; }
    const std::vector<Binding>& bindings() const { return bindings_; }
    // By name (case-insensitive) or id; null when there is none.
    Action* FindAction(std::string_view nameOrId) const;
    bool enabled() const { return enabled_; }
    void Enable();
    void Disable();

private:
    friend class ActionAsset;
    friend class Action;
    std::string name_, id_;
    ActionAsset* asset_ = nullptr;
    std::vector<std::unique_ptr<Action>> actions_;
    std::vector<Binding> bindings_;
    bool enabled_ = false;
};

class ActionAsset {
public:
    // Throws DefinitionError for text that is not a valid definition.
    static std::unique_ptr<ActionAsset> FromJson(std::string_view json);
    ~ActionAsset();

    const std::string& name() const { return name_; }
    const std::vector<std::unique_ptr<ActionMap>>& actionMaps() const { return maps_; }
    const std::vector<ControlScheme>& controlSchemes() const { return schemes_; }
    // Every binding of every map, in order.
    std::vector<Binding> bindings() const;
    // Every action of every map, in order.
    std::vector<Action*> actions() const;

    // Only bindings matching the mask take part (applied at the next enable of a map).
    const std::optional<Binding>& bindingMask() const { return bindingMask_; }
    void SetBindingMask(std::optional<Binding> mask);
    // The devices the asset's bindings may use; nothing: every connected device.
    const std::optional<std::vector<Device*>>& devices() const { return devices_; }
    void SetDevices(std::optional<std::vector<Device*>> devices);

    ActionMap* FindActionMap(std::string_view nameOrId) const;
    // "Map/Action" or an action name / id in any map. Throws std::invalid_argument when
    // `throwIfNotFound` and nothing is found.
    Action* FindAction(std::string_view nameOrId, bool throwIfNotFound = false) const;
    // The index of the first binding in the asset's maps that matches `mask` (by path,
    // groups, name or id, whichever the mask sets), or -1; `action` gets its action.
    int FindBinding(const Binding& mask, Action** action) const;
    // Index of the scheme named so (case-insensitive), or -1.
    int FindControlScheme(std::string_view name) const;
    bool Contains(const Action* action) const;

    void Enable();
    void Disable();

private:
    friend class ActionMap;
    friend class Action;
    std::string name_;
    std::vector<std::unique_ptr<ActionMap>> maps_;
    std::vector<ControlScheme> schemes_;
    std::optional<Binding> bindingMask_;
    std::optional<std::vector<Device*>> devices_;
};

// True when the control path `path` selects `control` of its device.
bool PathMatches(std::string_view path, const Control& control);

// The process-wide device list and event queue.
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

    // Takes the window's events (engine::InputEvents) into the keyboard, mouse, pen,
    // touchscreen and gamepad devices, sets momentary controls that did not change again
    // back to zero, then applies every queued change in order and notifies the enabled
    // actions bound to each changed control. Runs once per frame when installed in an
    // engine.
    static void Update();
    // Makes the current engine run Update at the start of each frame (once per engine).
    static void InstallInEngine();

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

// The keyboard control name for a key name as the window reports it ("W" -> "w",
// "Up" -> "upArrow", "Return" -> "enter"); empty when the key has no control.
std::string KeyControlName(std::string_view windowKeyName);

}  // namespace input
