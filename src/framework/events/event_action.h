#pragma once
// Listeners of the event hub.
//
// EventAction<T...> (zero to three plain value types; EventAction<> takes none) is a
// comparable delegate: an object and a member function, a free function, or a callable
// with a token. Two actions are equal when they are of the same type and name the same
// object and function (or carry the same token). An action made from a lone callable gets
// a fresh token, so it equals its own copies only. A default or null-made action is absent.
//
// AnyEventAction holds an action of any of the four types so that one list can keep
// listeners of different arities, and calls it either directly (values of exactly its
// parameter types) or dynamically (values converted by the rule in event_value.h).
#include "engine/event.h"
#include "framework/events/event_errors.h"
#include "framework/events/event_value.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace KestFramework::Events {

template <class... T>
class EventAction {
    static_assert(sizeof...(T) <= 3, "an EventAction takes at most three arguments");
    static_assert((std::is_same_v<T, std::decay_t<T>> && ...),
                  "EventAction arguments are plain value types (the function may take them by const&)");

public:
    using Delegate = engine::Delegate<T...>;

    EventAction() = default;
    EventAction(std::nullptr_t) {}
    explicit EventAction(Delegate delegate) : delegate_(std::move(delegate)) {}

    template <class C, class M>
        requires engine::ListenerMethod<C, M, T...>
    EventAction(C* target, M method) : delegate_(target, method) {}

    template <class R, class... P>
        requires engine::ListenerFunction<R (*)(P...), T...>
    EventAction(R (*function)(P...)) : delegate_(function) {}

    template <class F>
        requires engine::ListenerCallable<F, T...>
    EventAction(engine::ListenerToken token, F&& callable) : delegate_(token, std::forward<F>(callable)) {}

    template <class F>
        requires(engine::ListenerCallable<F, T...> && !std::is_same_v<std::remove_cvref_t<F>, EventAction>)
    EventAction(F&& callable) : delegate_(engine::ListenerToken::New(), std::forward<F>(callable)) {}

    explicit operator bool() const { return static_cast<bool>(delegate_); }

    // Calls the listener; an absent action throws std::bad_function_call.
    void operator()(const T&... args) const { delegate_(args...); }

    const Delegate& GetDelegate() const { return delegate_; }

    friend bool operator==(const EventAction& a, const EventAction& b) { return a.delegate_ == b.delegate_; }

private:
    Delegate delegate_;
};

namespace detail {
class ActionCore {
public:
    virtual ~ActionCore() = default;
    virtual std::span<const std::type_info* const> ParameterTypes() const = 0;
    // The values are exactly of the parameter types (the caller checked).
    virtual void InvokeExact(std::span<const EventValue> values) const = 0;
    // Converts each value to its parameter type; throws the mismatch errors.
    virtual void InvokeDynamic(std::span<const EventValue> values) const = 0;
    virtual bool Equals(const ActionCore& other) const = 0;
};

// Converts one value of a dynamic call, or throws ArgumentTypeMismatch.
template <class Q>
Q ConvertArgument(const EventValue& value) {
    if (std::optional<Q> converted = value.template ConvertTo<Q>()) return std::move(*converted);
    throw ArgumentTypeMismatch(value.TypeName(), TypeName(typeid(Q)));
}

template <class... T>
class ActionModel final : public ActionCore {
public:
    explicit ActionModel(EventAction<T...> a) : action(std::move(a)) {}

    std::span<const std::type_info* const> ParameterTypes() const override {
        static const std::array<const std::type_info*, sizeof...(T)> types{&typeid(T)...};
        return types;
    }
    void InvokeExact(std::span<const EventValue> values) const override {
        Exact(values, std::index_sequence_for<T...>{});
    }
    void InvokeDynamic(std::span<const EventValue> values) const override {
        if (values.size() != sizeof...(T)) throw ParameterCountMismatch(sizeof...(T), values.size());
        Dynamic(values, std::index_sequence_for<T...>{});
    }
    bool Equals(const ActionCore& other) const override {
        const auto* same = dynamic_cast<const ActionModel*>(&other);
        return same != nullptr && same->action == action;
    }

    EventAction<T...> action;

private:
    template <std::size_t... I>
    void Exact([[maybe_unused]] std::span<const EventValue> values, std::index_sequence<I...>) const {
        action(values[I].template Get<T>()...);
    }
    template <std::size_t... I>
    void Dynamic([[maybe_unused]] std::span<const EventValue> values, std::index_sequence<I...>) const {
        // Braced initialisation converts left to right, so the first bad value is reported.
        std::tuple<T...> args{ConvertArgument<T>(values[I])...};
        action(std::get<I>(args)...);
    }
};
}  // namespace detail

class AnyEventAction {
public:
    AnyEventAction() = default;
    AnyEventAction(std::nullptr_t) {}
    // An absent action makes an absent AnyEventAction.
    template <class... T>
    AnyEventAction(const EventAction<T...>& action) {
        if (action) core_ = std::make_shared<const detail::ActionModel<T...>>(action);
    }

    explicit operator bool() const { return core_ != nullptr; }

    // The listener's parameter types (none when absent).
    std::span<const std::type_info* const> ParameterTypes() const;
    std::size_t ParameterCount() const { return ParameterTypes().size(); }

    // The held action when it is exactly an EventAction<T...>, else null.
    template <class... T>
    const EventAction<T...>* As() const {
        const auto* model = dynamic_cast<const detail::ActionModel<T...>*>(core_.get());
        return model != nullptr ? &model->action : nullptr;
    }

    // Whether the values are, in number and type, exactly the parameters.
    bool TakesExactly(std::span<const EventValue> values) const;
    // Calls with values for which TakesExactly holds.
    void InvokeExact(std::span<const EventValue> values) const;
    // Calls with the values converted to the parameter types. Throws ParameterCountMismatch
    // or ArgumentTypeMismatch before calling, and lets the listener's own exception through.
    // An absent action throws std::bad_function_call.
    void DynamicInvoke(std::span<const EventValue> values) const;

    friend bool operator==(const AnyEventAction& a, const AnyEventAction& b);

private:
    std::shared_ptr<const detail::ActionCore> core_;  // shared by copies; never changes
};

}  // namespace KestFramework::Events
