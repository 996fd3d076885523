/*
 * Forwards calls and comparisons to the shared, type-erased action, and settles the absent case
 * before touching it.
 */
#include "framework/events/event_action.h"

#include <functional>

namespace KestFramework::Events {

std::span<const std::type_info* const> AnyEventAction::ParameterTypes() const {
    if (!core_) return {};
    return core_->ParameterTypes();
}

bool AnyEventAction::TakesExactly(std::span<const EventValue> values) const {
    if (!core_) return false;
    const auto types = core_->ParameterTypes();
    if (types.size() != values.size()) return false;
    // Types must be identical: an int value does not match a double parameter here, though a
    // dynamic call may convert it.
    for (size_t i = 0; i < types.size(); ++i)
        if (*types[i] != values[i].Type()) return false;
    return true;
}

void AnyEventAction::InvokeExact(std::span<const EventValue> values) const {
    if (!core_) throw std::bad_function_call();
    core_->InvokeExact(values);
}

void AnyEventAction::DynamicInvoke(std::span<const EventValue> values) const {
    if (!core_) throw std::bad_function_call();
    core_->InvokeDynamic(values);
}

bool operator==(const AnyEventAction& a, const AnyEventAction& b) {
    // Two absent actions are equal; an absent one never equals a present one.
    if (!a.core_ || !b.core_) return !a.core_ && !b.core_;
    return a.core_->Equals(*b.core_);
}

}  // namespace KestFramework::Events
