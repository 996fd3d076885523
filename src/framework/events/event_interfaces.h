#pragma once
// The hub's interfaces.
//
// The typed forms (InvokeEvent<T...>, Invoke<T...>) are templates and cannot be virtual;
// each wraps its values and goes through one virtual operation taking type-erased values.
// The listener operations take an AnyEventAction, to which every EventAction<...> converts,
// so one virtual slot serves the four listener types.
#include "framework/events/event_action.h"
#include "framework/events/event_value.h"

#include <array>
#include <span>
#include <string>
#include <type_traits>

namespace KestFramework::Events {

class IEventInvoker {
public:
    virtual ~IEventInvoker() = default;

    // Raises `key` with the given values: listeners of exactly the values' types are called
    // directly, the others dynamically.
    virtual void InvokeEventValues(const std::string& key, std::span<const EventValue> values) = 0;

    // The typed raises. The values' static types are the invocation's argument types; pass
    // text as std::string (a string literal does not compile).
    void InvokeEvent(const std::string& key) { InvokeEventValues(key, {}); }
    template <class T>
    void InvokeEvent(const std::string& key, const T& value) {
        const std::array<EventValue, 1> values{EventValue::Borrow(value)};
        InvokeEventValues(key, values);
    }
    template <class T1, class T2>
    void InvokeEvent(const std::string& key, const T1& value1, const T2& value2) {
        const std::array<EventValue, 2> values{EventValue::Borrow(value1), EventValue::Borrow(value2)};
        InvokeEventValues(key, values);
    }
    template <class T1, class T2, class T3>
    void InvokeEvent(const std::string& key, const T1& value1, const T2& value2, const T3& value3) {
        const std::array<EventValue, 3> values{EventValue::Borrow(value1), EventValue::Borrow(value2),
                                               EventValue::Borrow(value3)};
        InvokeEventValues(key, values);
    }
};

class IEventManager {
public:
    virtual ~IEventManager() = default;
    virtual void AddListener(const std::string& key, const AnyEventAction& function) = 0;
    virtual void RemoveListener(const std::string& key, const AnyEventAction& function) = 0;
    virtual bool HasKey(const std::string& key) const = 0;
};

class IEventSystem : public IEventInvoker, public IEventManager {};

class IEventHandler {
public:
    virtual ~IEventHandler() = default;

    virtual const AnyEventAction& Func() const = 0;
    virtual void Func(AnyEventAction function) = 0;
    // Always a dynamic call of Func with the values.
    virtual void DynamicInvoke(std::span<const EventValue> values) = 0;

    // Calls Func directly when it is exactly an EventAction of the values' types, else
    // dynamically. Errors are not caught.
    template <class... T>
    void Invoke(const T&... values) {
        static_assert(sizeof...(T) <= 3, "at most three values");
        if (const auto* action = Func().template As<T...>()) {
            (*action)(values...);
            return;
        }
        const std::array<EventValue, sizeof...(T)> boxed{EventValue::Borrow(values)...};
        DynamicInvoke(boxed);
    }
};

}  // namespace KestFramework::Events
