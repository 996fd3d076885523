/*
 * Settles permission requests from a setting read afresh on each query, and turns to a
 * process-wide record of answers and open dialogs when that setting says to ask. A request is
 * either settled at once through Deliver or parked in the open list, where Answer later finds it
 * by name, records the outcome and runs the parked callbacks. The state has no lock, so calls
 * belong on one thread, the main one.
 */
#include "engine/location/permission.h"

#include "engine/log.h"
#include "engine/prefs.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>

namespace engine {
namespace {

enum class Policy { Held, Denied, Ask };

struct PendingDialog {
    std::string name;
    std::vector<PermissionCallbacks> waiting;
};

// A plain Denied answer is kept in neither set, so the next request for that name opens a dialog
// again.
struct PermissionState {
    std::set<std::string, std::less<>> grantedByAnswer;
    std::set<std::string, std::less<>> refusedForGood;
    std::vector<PendingDialog> open;
    Event<std::string> shown;
};

PermissionState& State() {
    static PermissionState s;
    return s;
}

// The match is exact, so an unknown value, or "Denied" with a capital, counts as Held.
Policy PolicyOf(std::string_view name) {
    const std::string value = Prefs::GetString("permission." + std::string(name));
    if (value == "denied") return Policy::Denied;
    if (value == "ask") return Policy::Ask;
    return Policy::Held;
}

// Swallows what the callback throws, so that in Answer one failing callback does not keep the
// later waiting ones from being called.
void Call(const std::function<void(const std::string&)>& callback, const std::string& name) {
    if (!callback) return;
    try {
        callback(name);
    } catch (const std::exception& e) {
        Log::Error("Permission callback for " + name + " failed: " + e.what());
    } catch (...) {
        Log::Error("Permission callback for " + name + " failed");
    }
}

void Deliver(const PermissionCallbacks& callbacks, PermissionAnswer answer, const std::string& name) {
    switch (answer) {
        case PermissionAnswer::Granted: Call(callbacks.granted, name); break;
        case PermissionAnswer::Denied: Call(callbacks.denied, name); break;
        case PermissionAnswer::DeniedAndDontAskAgain: Call(callbacks.deniedAndDontAskAgain, name); break;
    }
}

}  // namespace

bool Permission::HasUserAuthorizedPermission(std::string_view name) {
    switch (PolicyOf(name)) {
        case Policy::Held: return true;
        case Policy::Denied: return false;
        case Policy::Ask: return State().grantedByAnswer.contains(name);
    }
    return false;
}

void Permission::RequestUserPermission(std::string_view name, PermissionCallbacks callbacks) {
    const std::string key(name);
    PermissionState& s = State();
    switch (PolicyOf(name)) {
        case Policy::Held: Deliver(callbacks, PermissionAnswer::Granted, key); return;
        case Policy::Denied: Deliver(callbacks, PermissionAnswer::Denied, key); return;
        case Policy::Ask: break;
    }
    if (s.grantedByAnswer.contains(name)) return Deliver(callbacks, PermissionAnswer::Granted, key);
    if (s.refusedForGood.contains(name)) return Deliver(callbacks, PermissionAnswer::DeniedAndDontAskAgain, key);
    auto it = std::find_if(s.open.begin(), s.open.end(), [&](const PendingDialog& d) { return d.name == name; });
    if (it != s.open.end()) {
        // One dialog per permission: a second request waits for the same answer.
        it->waiting.push_back(std::move(callbacks));
        return;
    }
    // Stored before the listeners run, so a listener that calls Answer straight away finds the
    // dialog open.
    s.open.push_back(PendingDialog{key, {std::move(callbacks)}});
    Log::Info("Permission request shown: " + key);
    try {
        s.shown.Invoke(key);
    } catch (const std::exception& e) {
        Log::Error("Permission dialog listener for " + key + " failed: " + e.what());
    } catch (...) {
        Log::Error("Permission dialog listener for " + key + " failed");
    }
}

std::vector<std::string> Permission::PendingRequests() {
    std::vector<std::string> names;
    for (const PendingDialog& d : State().open) names.push_back(d.name);
    return names;
}

bool Permission::Answer(std::string_view name, PermissionAnswer answer) {
    PermissionState& s = State();
    auto it = std::find_if(s.open.begin(), s.open.end(), [&](const PendingDialog& d) { return d.name == name; });
    if (it == s.open.end()) return false;
    // Moved out and erased before the callbacks run: a callback that requests the same permission
    // again may change the open list, which would invalidate the iterator and the loop over the
    // waiting requests. After a plain Denied such a request opens a fresh dialog.
    PendingDialog dialog = std::move(*it);
    s.open.erase(it);
    if (answer == PermissionAnswer::Granted) s.grantedByAnswer.insert(dialog.name);
    if (answer == PermissionAnswer::DeniedAndDontAskAgain) s.refusedForGood.insert(dialog.name);
    for (const PermissionCallbacks& callbacks : dialog.waiting) Deliver(callbacks, answer, dialog.name);
    return true;
}

Event<std::string>& Permission::RequestShown() { return State().shown; }

// Listeners of the shown event stay subscribed.
void Permission::Reset() {
    PermissionState& s = State();
    s.grantedByAnswer.clear();
    s.refusedForGood.clear();
    s.open.clear();
}

}  // namespace engine
