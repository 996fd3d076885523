/*
 * Runs the life of input actions and the lookups over their maps and asset. Enabling an action
 * registers it with InputSystem; Evaluate then takes a control change or a general check, works
 * out the value from direct controls and composites, and moves the phase on through Fire, which
 * calls the handlers. Handlers can disable actions in the middle of an evaluation, so code after
 * Fire checks its result and the phase before going on. Changes to an asset's mask or devices have
 * the enabled actions resolved again.
 */
#include "input/actions.h"

#include "input/system_state.h"

#include "engine/engine.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>

namespace input {

using detail::EqualsNoCase;
using detail::IsInProgress;
using detail::kPressPoint;
using detail::kTapDuration;
using detail::Now;
using detail::SquaredLength;
using detail::Strength;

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
    // Only Value actions take part in the initial check; the flag has no effect on the other
    // types.
    pendingInitial_ = initialStateCheck_ && type_ == ActionType::Value;
    tapDown_ = false;
    InputSystem::Register(this);
    if (pendingInitial_) InputSystem::Attend(this);
}

// An action in progress is cancelled with an empty value, so its handlers see an end for each
// start. The resolved controls are cleared after that, which means a cancel handler can still read
// them.
void Action::Disable() {
    if (!enabled()) return;
    InputSystem::Unregister(this);
    if (IsInProgress(phase_)) {
        value_ = {};
        // When Fire returns false nothing more of this object is touched.
        if (!Fire(ActionPhase::Canceled, nullptr, Now())) return;
    }
    phase_ = ActionPhase::Disabled;
    resolved_.clear();
    direct_.clear();
    composites_.clear();
}

// Recomputes one direction of a composite from the strongest control bound to it, then derives the
// vector from all four. Parts 0 to 3 are up, down, left and right, and opposite directions cancel
// out.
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
    // Keeps diagonals no longer than a single direction: up and right at full strength give (1,
    // 1), squared length 2, scaled to about (0.71, 0.71). Shorter vectors are left as they are.
    if (squared > 1.f) {
        const float length = std::sqrt(squared);
        x /= length, y /= length;
    }
    k.xy = {x, y};  // stored together, as Compute reads them
    // This is the squared length before scaling, so the diagonal above competes in Compute with 2,
    // not 1.
    k.squaredLength = squared;
}

void Action::UpdateComposites() {
    for (auto& k : composites_)
        for (int part = 0; part < 4; ++part) UpdatePart(k, part);
}

// Picks the value with the greatest squared length among direct controls and composites. The
// comparison is strict, so on a tie the earlier one stays, and direct controls go before
// composites.
inline Value Action::Compute() const {
    Value best;
    // Below any squared length, so even a control at rest supplies its value, and with it the kind
    // of value, when nothing is actuated.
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

// Sets the phase, then calls the matching handlers with value_ in the context, so callers must
// update value_ first. A false result tells the caller to return at once without using the action.
inline bool Action::Fire(ActionPhase phase, const Control* control, double time) {
    phase_ = phase;
    const CallbackContext ctx{this, phase, value_, control, time};
    switch (phase) {
    case ActionPhase::Started: return started.Invoke(ctx);
    case ActionPhase::Performed: return performed.Invoke(ctx);
    case ActionPhase::Canceled:
        if (!canceled.Invoke(ctx)) return false;
        // A cancel handler may have disabled the action or started it anew; only an untouched
        // phase goes back to Waiting.
        if (phase_ == ActionPhase::Canceled) phase_ = ActionPhase::Waiting;
        return true;
    default: return true;
    }
}

// entry is the index in resolved_ of the control that changed, or negative for a check without a
// particular control, which handles tap timeouts and recomputes composites in full. Returns false
// only when Fire did.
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
            // The time limit is tested in an evaluation without an entry, which no control change
            // would bring about while the button is simply held.
            InputSystem::Attend(this);
            return Fire(ActionPhase::Started, changed, time);
        }
        if (!down && tapDown_) {
            tapDown_ = false;
            // A release exactly at kTapDuration still performs, because the timeout below needs a
            // longer time. If that timeout has already cancelled the tap, the phase is no longer
            // Started and the release performs nothing.
            if (phase_ == ActionPhase::Started && time - tapStart_ <= kTapDuration) {
                if (!Fire(ActionPhase::Performed, changed, time)) return false;
                if (phase_ == ActionPhase::Performed) phase_ = ActionPhase::Waiting;
            }
            // Cleared after the handlers have run, so they still see the pressed value.
            value_ = {};
        }
        return true;
    }
    if (!via && tapDown_) {  // the once-per-update time limit
        if (phase_ == ActionPhase::Started && time - tapStart_ > kTapDuration) {
            value_ = {};
            // tapDown_ stays true, so a button that is still held cannot start another tap before
            // it is released.
            return Fire(ActionPhase::Canceled, nullptr, time);
        }
        return true;
    }
    // Passes on each change as Performed, including a return to zero, with no start or cancel. A
    // check without a control has nothing to pass on.
    if (type_ == ActionType::PassThrough) {
        if (!via) return true;
        value_ = changed->value;
        return Fire(ActionPhase::Performed, changed, time);
    }
    // A change through a composite touches one part only; a general check cannot tell what moved,
    // so it recomputes all of them.
    if (via && via->composite >= 0) UpdatePart(composites_[via->composite], via->part);
    else if (!via) UpdateComposites();
    const Value v = Compute();
    const float squared = SquaredLength(v);
    // Both sides are squared to save a root. A button needs the press point, while a Value action
    // is actuated by anything above zero.
    const bool actuated = type_ == ActionType::Button ? squared >= kPressPoint * kPressPoint : squared > 0;
    if (actuated && !IsInProgress(phase_)) {
        value_ = v;
        if (!Fire(ActionPhase::Started, changed, time)) return false;
        // A started handler may have disabled the action: nothing more then.
        if (phase_ != ActionPhase::Started) return true;
        return Fire(ActionPhase::Performed, changed, time);
    }
    if (actuated) {
        // A held Value action performs again whenever its value differs; a Button performs once
        // per press.
        if (type_ == ActionType::Value && !(v == value_)) {
            value_ = v;
            return Fire(ActionPhase::Performed, changed, time);
        }
        return true;
    }
    // The initial check can start an action but does not cancel one.
    if (IsInProgress(phase_) && !initial) {
        value_ = {};
        return Fire(ActionPhase::Canceled, changed, time);
    }
    return true;
}

// ---- maps ----------------------------------------------------------------------------------

Action* ActionMap::FindAction(std::string_view nameOrId) const {
    for (const auto& a : actions_) {
        // Names match in any case, ids exactly. An empty id is skipped, so an empty search text
        // does not find actions that merely lack one.
        if (EqualsNoCase(a->name(), nameOrId) || (!a->id().empty() && a->id() == nameOrId)) return a.get();
    }
    return nullptr;
}

void ActionMap::Enable() {
    if (enabled_) return;
    // Said, not silently dropped: with no input step nothing this map is bound to ever changes.
    if (engine::Engine::Exists() && !engine::Engine::Current().hasInput())
        engine::Log::Warning("Input: the map \"" + name_ + "\" was enabled, but the engine runs no input step " +
                             "(input::InputSystem::Install); its actions see no input");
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
            // Done for each action, enabled or not, so InputSystem is told to let go of the
            // pointer before the action is destroyed.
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
    // Resolves the enabled actions again, so the new mask takes effect without disabling them.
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
    // Only the first slash divides: "Player/Jump" looks for "Jump" in the map "Player". If that
    // map is unknown the search fails rather than trying the other maps. Without a slash the first
    // map with a match wins.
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

// The index counts through all maps in order, so it fits the list that bindings() returns: with
// three bindings in the first map, the second map's first binding is 3.
int ActionAsset::FindBinding(const Binding& mask, Action** action) const {
    int index = 0;
    for (const auto& m : maps_) {
        for (const auto& b : m->bindings()) {
            // A mask that names groups passes over bindings that have none.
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

}  // namespace input
