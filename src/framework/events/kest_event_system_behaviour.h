#pragma once
// KestEventSystemBehaviour: a scene component that owns one event hub, created with the
// component and gone with it. Every hub operation except Clear() is forwarded unchanged,
// so the hub's contracts (kest_event_system.h) hold here too.
#include "engine/object.h"
#include "framework/events/kest_event_system.h"

namespace KestFramework::Events {

class KestEventSystemBehaviour : public engine::Component, public IEventSystem {
public:
    void InvokeEventValues(const std::string& key, std::span<const EventValue> values) override {
        eventSystem.InvokeEventValues(key, values);
    }
    void AddListener(const std::string& key, const AnyEventAction& function) override {
        eventSystem.AddListener(key, function);
    }
    void RemoveListener(const std::string& key, const AnyEventAction& function) override {
        eventSystem.RemoveListener(key, function);
    }
    bool HasKey(const std::string& key) const override { return eventSystem.HasKey(key); }

private:
    KestEventSystem eventSystem;
};

}  // namespace KestFramework::Events
