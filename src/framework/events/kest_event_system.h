#pragma once
// KestEventSystem: a string-keyed event hub. Listeners of zero to three arguments are
// registered under a name (compared exactly) and called when that name is raised.
//
// Contracts:
//   - AddListener of an absent function throws ArgumentMissingError; the table is unchanged.
//     The same listener may be added twice and then runs twice per raise.
//   - RemoveListener removes the first equal listener; an absent function empties the
//     name's list; an unknown name is ignored. Names are never removed from the table.
//   - A raise calls the name's listeners in order. A listener of exactly the raise's
//     argument types is called directly and its exception is logged and swallowed; any
//     other is called dynamically (event_value.h has the conversion rule) and a count or
//     type mismatch, or its exception, ends the raise and reaches the caller.
//   - A listener that adds, removes or clears listeners of the name being raised (Clear()
//     included) ends that raise with CollectionModifiedError once it returns; the edit
//     itself stands. Edits of other names are fine, as are nested raises.
//   - Main thread only. The hub must outlive its raises.
#include "framework/events/event_interfaces.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace KestFramework::Events {

class KestEventSystem : public IEventSystem {
public:
    static constexpr const char* kClassName = "KestEventSystem";

    void InvokeEventValues(const std::string& key, std::span<const EventValue> values) override;
    void AddListener(const std::string& key, const AnyEventAction& function) override;
    void RemoveListener(const std::string& key, const AnyEventAction& function) override;
    // True when `key` holds at least one listener.
    bool HasKey(const std::string& key) const override;

    // Empties every list; the names stay.
    void Clear();

private:
    struct Listeners {
        std::vector<AnyEventAction> items;
        std::uint64_t version = 0;  // bumped by every edit, checked by running raises
    };
    // Node-based, so a running raise keeps its list while listeners enter new names.
    std::unordered_map<std::string, Listeners> eventDic;
};

}  // namespace KestFramework::Events
