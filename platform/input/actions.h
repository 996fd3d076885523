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
// "up", "down", "left" or "right". Bindings and their control paths: bindings.h. A path
// that can name no control of any layout resolves to nothing; that is logged once per path.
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
// handler (they may be gone before it). Actions see control changes only in the input
// system's update (input_system.h), step 2 of each frame once it is installed.
//
// Main thread only.
#include "engine/event.h"
#include "input/bindings.h"
#include "input/devices.h"
#include "input/input_system.h"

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

// The notifications of one phase of an action, on the rules of engine::Event: delegates
// called in the order they were added; a listener added during a call is first called by
// the next one; one removed during a call before its turn is skipped; a handler that
// destroys the action (its asset) ends the call.
using ActionEvent = engine::Event<const CallbackContext&>;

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

}  // namespace input
