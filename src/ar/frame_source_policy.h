#pragma once
// Which frames feed the AR session of a place: one pure choice from every input that has a
// say, so that the precedence is written (and tested) once. The launcher applies the choice
// to the session's component picker.
#include <optional>
#include <string>

namespace Halvane {

struct FrameSourceInputs {
    std::string devicesRecording;             // the devices record's EifPath ("" none)
    bool debugReplay = false;                 // the debug file turns its own replay on
    std::optional<std::string> placeScene;    // the desktop's virtual-camera scene for this place
    std::optional<std::string> recording;     // the desktop's recording for this place
    bool hasVirtualCamera = false;            // the session holds a virtual camera source
};

struct FrameSourceChoice {
    enum class Kind {
        Default,        // the session's own choice: the camera (the glasses' in glasses mode)
        DebugReplay,    // the debug file's recording, chosen by the cloud localizer launcher
        Recording,      // `path` replayed (on the glasses' camera and head in glasses mode)
        VirtualCamera,  // `path` is the scene walked by the virtual camera
    };
    Kind kind = Kind::Default;
    std::string path;
    friend bool operator==(const FrameSourceChoice&, const FrameSourceChoice&) = default;
};

// The devices record wins (the deployment chose for every viewer), then the debug file, then
// the desktop's place scene, then its recording; otherwise the camera.
FrameSourceChoice ChooseFrameSource(const FrameSourceInputs& in);

// Whether the debug file asks for its replay (debug mode on and its eifMode enabled).
bool DebugReplayRequested();

}  // namespace Halvane
