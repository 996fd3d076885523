#pragma once
// Process-wide application queries and settings: the runtime platform, network
// reachability, the streaming-assets and persistent-data folders, quitting.
// Every query reads the current setting afresh, so a test can switch platforms between calls.
#include <optional>
#include <string>
#include <string_view>

namespace engine {

enum class RuntimePlatform {
    Android,
    IPhonePlayer,
    LinuxPlayer,
    WindowsPlayer,
    OSXPlayer,
    LinuxEditor,
    WindowsEditor,
    OSXEditor,
};

enum class NetworkReachability { NotReachable, ReachableViaCarrier, ReachableViaLocalArea };

class Application {
public:
    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform platform);
    // Names as accepted on the command line: android, iphone, linux-player, windows-player,
    // macos-player, linux-editor, windows-editor, macos-editor.
    static std::optional<RuntimePlatform> ParsePlatform(std::string_view name);
    static std::string_view PlatformName(RuntimePlatform platform);
    static bool isEditor();
    // The machine's model as the engine reports it (here: the kernel's machine name and
    // the host's hardware name, for example "Linux x86_64").
    static std::string deviceModel();

    // A real check of this machine (an interface other than loopback that is up and running),
    // unless an override is set.
    static NetworkReachability internetReachability();
    static void SetReachabilityOverride(std::optional<NetworkReachability> value);

    static const std::string& streamingAssetsPath();
    static void SetStreamingAssetsPath(std::string path);
    static const std::string& persistentDataPath();
    static void SetPersistentDataPath(std::string path);
    // $XDG_DATA_HOME/halvane, else $HOME/.local/share/halvane.
    static std::string DefaultPersistentDataPath();

    // Asks the running loop to end after the current frame.
    static void Quit();
};

}  // namespace engine
