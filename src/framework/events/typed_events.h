#pragma once
// The typed events components expose as public fields: the owner raises, others listen.
//
// They are engine::Event instances and share its rules: listeners run synchronously in
// order of addition; the same listener added twice runs twice; Invoke walks a snapshot, so
// a listener added during a raise first runs at the next one and a listener removed during
// a raise is skipped if it has not run yet; an exception from a listener ends the raise and
// reaches the raiser. Scenes wire listeners with AddListener(object, &Type::Method).
#include "engine/event.h"

#include <string>

namespace KestFramework::Events {

class PlainEvent : public engine::Event<> {};
class BoolEvent : public engine::Event<bool> {};
class StringEvent : public engine::Event<std::string> {};
class FloatEvent : public engine::Event<float> {};
class IntEvent : public engine::Event<int> {};

// One to four typed arguments, e.g. MultiEvent<std::string, float> for a load's progress.
template <class... T>
    requires(sizeof...(T) >= 1 && sizeof...(T) <= 4)
class MultiEvent : public engine::Event<T...> {};

}  // namespace KestFramework::Events
