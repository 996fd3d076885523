#pragma once
// The debug-mode file ("/debugMode.json" in the streaming assets): one object with the
// keys "enable" and "eifMode"; "eifMode" is an object with "enable" and "url", or
// absent / null.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/fields.h"
#include "records/result.h"

namespace Halvane {

// Replay of a recorded camera-frame file instead of the live camera.
class EifMode {
public:
    // In debug mode, the AR session takes its frames from the frame player.
    bool enable = false;
    // Absolute path of the recorded frame file, as written in the file: backslashes
    // are turned into forward slashes by the player source, not here.
    std::string url;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("enable", &EifMode::enable),
                               records::Field("url", &EifMode::url));
    }
    friend bool operator==(const EifMode&, const EifMode&) = default;
};

class DebugMode {
public:
    // Debug mode is on only when a record is present and this is true.
    bool enable = false;
    std::optional<EifMode> eifMode;

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("enable", &DebugMode::enable),
                               records::Field("eifMode", &DebugMode::eifMode));
    }
    friend bool operator==(const DebugMode&, const DebugMode&) = default;
};

// Reads the debug-mode file's text (equivalently records::FromJson<DebugMode>).
records::Result<DebugMode> ReadDebugModeFile(std::string_view text);

}  // namespace Halvane
