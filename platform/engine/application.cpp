/*
 * Keeps the process-wide settings in one lazily built state object and answers queries from it,
 * asking the host for what is not a setting. Platform and reachability are read and written under
 * the state's mutex. Other queries build on these: isEditor goes through platform(), and
 * internetReachability scans the network interfaces only when no override is set. Quitting is
 * passed on to the current engine.
 */
#include "engine/application.h"

#include "engine/engine.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <mutex>

namespace engine {
namespace {

struct AppState {
    std::mutex mutex;
    RuntimePlatform platform = RuntimePlatform::LinuxEditor;
    std::optional<NetworkReachability> reachability;
    std::string streamingAssets;
    std::string persistentData = Application::DefaultPersistentDataPath();
};

AppState& State() {
    // Built on the first call, so the settings work even from another file's static initialisers.
    // Building it runs DefaultPersistentDataPath, which must therefore never call State() itself.
    static AppState s;
    return s;
}

// Searched in both directions; with one row per platform, a name that ParsePlatform accepts comes
// back unchanged from PlatformName. A new platform needs a row here, or it is reported as
// "unknown".
constexpr std::pair<std::string_view, RuntimePlatform> kNames[] = {
    {"android", RuntimePlatform::Android},
    {"iphone", RuntimePlatform::IPhonePlayer},
    {"linux-player", RuntimePlatform::LinuxPlayer},
    {"windows-player", RuntimePlatform::WindowsPlayer},
    {"macos-player", RuntimePlatform::OSXPlayer},
    {"linux-editor", RuntimePlatform::LinuxEditor},
    {"windows-editor", RuntimePlatform::WindowsEditor},
    {"macos-editor", RuntimePlatform::OSXEditor},
};

bool MachineHasNetwork() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (ifaddrs* a = list; a && !up; a = a->ifa_next) {
        if (!a->ifa_addr) continue;
        const unsigned flags = a->ifa_flags;
        if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) up = true;
    }
    freeifaddrs(list);
    return up;
}

}  // namespace

RuntimePlatform Application::platform() {
    std::lock_guard lock(State().mutex);
    return State().platform;
}

void Application::SetPlatform(RuntimePlatform platform) {
    std::lock_guard lock(State().mutex);
    State().platform = platform;
}

std::optional<RuntimePlatform> Application::ParsePlatform(std::string_view name) {
    for (auto& [n, p] : kNames)
        if (n == name) return p;
    return std::nullopt;
}

std::string_view Application::PlatformName(RuntimePlatform platform) {
    for (auto& [n, p] : kNames)
        if (p == platform) return n;
    return "unknown";
}

std::string Application::deviceModel() {
    utsname u{};
    if (uname(&u) != 0) return "Unknown";
    return std::string(u.sysname) + " " + u.machine;
}

bool Application::isEditor() {
    const auto p = platform();
    return p == RuntimePlatform::LinuxEditor || p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::OSXEditor;
}

NetworkReachability Application::internetReachability() {
    {
        // The lock ends with this block, so the interface scan below does not hold up other
        // callers.
        std::lock_guard lock(State().mutex);
        if (State().reachability) return *State().reachability;
    }
    return MachineHasNetwork() ? NetworkReachability::ReachableViaLocalArea : NetworkReachability::NotReachable;
}

void Application::SetReachabilityOverride(std::optional<NetworkReachability> value) {
    std::lock_guard lock(State().mutex);
    State().reachability = value;
}

const std::string& Application::streamingAssetsPath() { return State().streamingAssets; }
void Application::SetStreamingAssetsPath(std::string path) { State().streamingAssets = std::move(path); }
const std::string& Application::persistentDataPath() { return State().persistentData; }
void Application::SetPersistentDataPath(std::string path) { State().persistentData = std::move(path); }

std::string Application::DefaultPersistentDataPath() {
    // An empty variable counts as unset: with XDG_DATA_HOME empty and HOME=/home/u the result is
    // /home/u/.local/share/halvane. With neither, the path is relative to the working directory.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/halvane";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/halvane";
    return "halvane-data";
}

void Application::Quit() {
    // Without an engine there is no loop to end, and the call does nothing.
    if (Engine::Exists()) Engine::Current().RequestQuit();
}

}  // namespace engine
