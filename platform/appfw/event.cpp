/*
 * Keeps subscriptions in one vector and queued events in a deque, both changed without locking. A
 * queued event goes from Fire through OnUpdate to FireNow, which matches entries by id.
 * Member-function subscriptions first get an owner key from InternKey, so unsubscribing with the
 * same object and method finds them.
 */
#include "appfw/event.h"

#include "engine/log.h"

#include <algorithm>
#include <map>

namespace appfw {

// The address of a one-byte heap allocation serves as the key. Entries are never erased, so a key
// stays unique and valid until the program ends.
const void* EventComponent::InternKey(const void* owner, const std::string& methodBytes) {
    static std::map<std::pair<const void*, std::string>, std::unique_ptr<char>> keys;
    auto& slot = keys[{owner, methodBytes}];
    if (!slot) slot = std::make_unique<char>(0);
    return slot.get();
}

void EventComponent::Subscribe(int id, const void* owner, Handler handler) {
    if (!handler) {
        engine::Log::Error("EventComponent.Subscribe: handler is null, event id " + std::to_string(id));
        return;
    }
    handlers_.push_back({id, owner, std::move(handler)});
}

void EventComponent::Unsubscribe(int id, const void* owner) {
    auto it = std::find_if(handlers_.begin(), handlers_.end(),
                           [&](const Entry& e) { return e.id == id && e.owner == owner; });
    if (it != handlers_.end()) handlers_.erase(it);
}

size_t EventComponent::Count(int id) const {
    return std::count_if(handlers_.begin(), handlers_.end(), [id](const Entry& e) { return e.id == id; });
}

void EventComponent::Fire(std::shared_ptr<GameEventArgs> e) {
    // A null event is dropped here, which lets OnUpdate dereference every queued entry.
    if (e) queue_.push_back(std::move(e));
}

void EventComponent::FireNow(const GameEventArgs& e) {
    // Handlers may subscribe or unsubscribe while the event is delivered: deliver to the
    // subscriptions present when it started that are still present.
    auto copy = handlers_;
    // Walking the copy keeps the iteration valid when a handler grows or shrinks handlers_.
    for (auto& h : copy) {
        if (h.id != e.Id()) continue;
        const bool stillThere = std::any_of(handlers_.begin(), handlers_.end(),
                                            [&](const Entry& x) { return x.id == h.id && x.owner == h.owner; });
        if (!stillThere) continue;
        try {
            h.handler(e);
        } catch (const std::exception& ex) {
            engine::Log::Error("EventComponent: handler of event " + std::to_string(e.Id()) + " threw: " + ex.what());
        }
    }
}

void EventComponent::OnUpdate() {
    // Events fired while delivering wait for the next frame.
    auto pending = std::move(queue_);
    // A moved-from deque has no guaranteed content, so it is emptied before handlers can queue
    // more.
    queue_.clear();
    for (auto& e : pending) FireNow(*e);
}

void EventComponent::OnDestroy() {
    handlers_.clear();
    queue_.clear();
    FrameworkComponent::OnDestroy();
}

}  // namespace appfw
