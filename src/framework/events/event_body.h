#pragma once
// EventBody: one listener of any of the four action types, or none.
#include "framework/events/event_interfaces.h"

namespace KestFramework::Events {

class EventBody : public IEventHandler {
public:
    EventBody() = default;
    explicit EventBody(AnyEventAction function) : func_(std::move(function)) {}

    const AnyEventAction& Func() const override { return func_; }
    void Func(AnyEventAction function) override { func_ = std::move(function); }

    // Calling an EventBody without a Func throws std::bad_function_call.
    void DynamicInvoke(std::span<const EventValue> values) override;

private:
    AnyEventAction func_;
};

}  // namespace KestFramework::Events
