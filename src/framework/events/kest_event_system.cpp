#include "framework/events/kest_event_system.h"

#include "engine/log.h"

#include <cxxabi.h>

#include <exception>

namespace KestFramework::Events {

namespace {
// There is no stack trace of a caught exception in C++; the exception's type stands in
// for it on the line after the message.
void LogListenerException(const std::string& key, const std::string& message, const std::string& type) {
    engine::Log::Error("KestEvent.InvokeEvent(string key) Exception, EventKey: " + key + " Message: " + message +
                       "\n" + "exception type: " + type);
}

void CallDirect(const std::string& key, const AnyEventAction& listener, std::span<const EventValue> values) {
    try {
        listener.InvokeExact(values);
    } catch (const std::exception& e) {
        LogListenerException(key, e.what(), TypeName(typeid(e)));
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        LogListenerException(key, "non-standard exception", type != nullptr ? TypeName(*type) : "unknown");
    }
}
}  // namespace

void KestEventSystem::InvokeEventValues(const std::string& key, std::span<const EventValue> values) {
    const auto found = eventDic.find(key);
    if (found == eventDic.end()) return;
    Listeners& list = found->second;
    const std::uint64_t version = list.version;
    for (size_t i = 0; i < list.items.size(); ++i) {
        // A copy: the listener may remove itself from the list it is called from.
        const AnyEventAction listener = list.items[i];
        if (listener.TakesExactly(values)) CallDirect(key, listener, values);
        else listener.DynamicInvoke(values);
        if (list.version != version) throw CollectionModifiedError(key);
    }
}

void KestEventSystem::AddListener(const std::string& key, const AnyEventAction& function) {
    if (!function) {
        throw ArgumentMissingError(std::string(kClassName) +
                                   ".AddListener(string key, Delegate function) EventSystem can not add null "
                                   "Delegate with the key: " +
                                   key);
    }
    Listeners& list = eventDic[key];
    list.items.push_back(function);
    ++list.version;
}

void KestEventSystem::RemoveListener(const std::string& key, const AnyEventAction& function) {
    const auto found = eventDic.find(key);
    if (found == eventDic.end()) return;
    Listeners& list = found->second;
    if (!function) {
        list.items.clear();
        ++list.version;
        return;
    }
    for (auto it = list.items.begin(); it != list.items.end(); ++it) {
        if (*it == function) {
            list.items.erase(it);
            ++list.version;
            return;
        }
    }
}

bool KestEventSystem::HasKey(const std::string& key) const {
    const auto found = eventDic.find(key);
    return found != eventDic.end() && !found->second.items.empty();
}

void KestEventSystem::Clear() {
    for (auto& [key, list] : eventDic) {
        list.items.clear();
        ++list.version;
    }
}

}  // namespace KestFramework::Events
