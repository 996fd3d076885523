#pragma once
// The framework's event component: events are identified by an integer id; handlers are
// (owner, function) pairs so that an owner can unsubscribe what it subscribed. Fire queues
// an event and delivers it in the component's next per-frame hook; FireNow delivers at once.
// Handlers run in subscription order; a throwing handler is logged and the others still run.
#include "appfw/framework.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace appfw {

class GameEventArgs {
public:
    virtual ~GameEventArgs() = default;
    virtual int Id() const = 0;
};

class WebRequestSuccessEventArgs : public GameEventArgs {
public:
    static constexpr int EventId = 1001;
    int Id() const override { return EventId; }
    int serialId = 0;
    std::string webRequestUri;
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t>& GetWebResponseBytes() const { return bytes; }
};

class WebRequestFailureEventArgs : public GameEventArgs {
public:
    static constexpr int EventId = 1002;
    int Id() const override { return EventId; }
    int serialId = 0;
    std::string webRequestUri;
    std::string errorMessage;
};

class EventComponent : public FrameworkComponent {
public:
    using Handler = std::function<void(const GameEventArgs&)>;

    // `owner` identifies the subscription for Unsubscribe; the same owner may subscribe
    // several times and is then called once per subscription.
    void Subscribe(int id, const void* owner, Handler handler);
    template <class T>
    void Subscribe(int id, T* owner, void (T::*method)(const GameEventArgs&)) {
        Subscribe(id, MethodKey(owner, method), [owner, method](const GameEventArgs& e) { (owner->*method)(e); });
    }
    // Removes the first subscription of `owner` for `id`; nothing happens when there is none.
    void Unsubscribe(int id, const void* owner);
    template <class T>
    void Unsubscribe(int id, T* owner, void (T::*method)(const GameEventArgs&)) {
        Unsubscribe(id, MethodKey(owner, method));
    }
    size_t Count(int id) const;

    void Fire(std::shared_ptr<GameEventArgs> e);
    void FireNow(const GameEventArgs& e);

    void OnUpdate() override;
    void OnDestroy() override;

private:
    // A stable identity for (object, member function): the owner pointer mixed with the
    // method pointer's bytes, kept in a table so that equal pairs give equal keys.
    template <class T>
    static const void* MethodKey(T* owner, void (T::*method)(const GameEventArgs&)) {
        std::string bytes(reinterpret_cast<const char*>(&method), sizeof(method));
        return InternKey(owner, bytes);
    }
    static const void* InternKey(const void* owner, const std::string& methodBytes);

    struct Entry {
        int id;
        const void* owner;
        Handler handler;
    };
    std::vector<Entry> handlers_;
    std::deque<std::shared_ptr<GameEventArgs>> queue_;
};

}  // namespace appfw
