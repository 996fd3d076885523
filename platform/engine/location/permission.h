#pragma once
// Runtime permissions, a stand-in for a phone's permission dialog.
//
// The setting "permission.<name>" (engine::Prefs) says how the desktop answers for a
// permission: "denied" - never held, requests are refused without a dialog; "ask" - not held
// until a request is answered with Granted (or answered DeniedAndDontAskAgain, after which
// requests are refused without a dialog); anything else, or no setting - held. The answers
// given are remembered for the process (Reset forgets them).
//
// Under "ask" a request opens a dialog: RequestShown() is raised with the permission's name and
// the request waits until a test or the scripted user calls Answer. Callbacks run on the main
// thread: at once when no dialog is needed, else inside Answer. An exception thrown by a
// callback is logged as an error and does not reach the caller.
#include "engine/event.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class PermissionAnswer { Granted, Denied, DeniedAndDontAskAgain };

struct PermissionCallbacks {
    std::function<void(const std::string&)> granted;
    std::function<void(const std::string&)> denied;
    std::function<void(const std::string&)> deniedAndDontAskAgain;
};

class Permission {
public:
    static constexpr std::string_view FineLocation = "android.permission.ACCESS_FINE_LOCATION";

    static bool HasUserAuthorizedPermission(std::string_view name);
    static void RequestUserPermission(std::string_view name, PermissionCallbacks callbacks);

    // Names with an open dialog, in the order they were opened.
    static std::vector<std::string> PendingRequests();
    // Answers the open dialog of `name`: calls every waiting request's callback. False (and
    // nothing happens) when no dialog of that name is open.
    static bool Answer(std::string_view name, PermissionAnswer answer);
    // Raised when a dialog opens (main thread).
    static Event<std::string>& RequestShown();

    // Forgets the answers and open dialogs (their callbacks are dropped uncalled).
    static void Reset();
};

}  // namespace engine
