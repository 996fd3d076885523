#pragma once
// Desktop replay settings: which recording feeds the frame player of the AR scene (one for
// every place, or one per place label) and where the localization answers come from. The
// viewer's command line sets them; without it the persistent settings "ar.recording.<label>"
// (a recording's absolute path) and "ar.localizer" ("recorded" or "live") are read. A
// devices record's EifPath and the debug file's recorded-frame setting still win.
// A place scene for the virtual camera (the desktop preview: the user walks through the
// place's synthetic scene) wins over a recording for the same place.
#include "arengine/pose.h"
#include "arengine/vasta_tracker_frame_filter.h"

#include <map>
#include <optional>
#include <string>

namespace Halvane {

struct ARRuntimeSettings {
    std::string recording;                          // every place
    std::map<std::string, std::string> recordings;  // per map label (wins over `recording`)
    vistrel::AnswerSource answerSource = vistrel::AnswerSource::Service;

    bool answerSourceSet = false;  // set by the command line

    std::string virtualScene;                          // every place
    std::map<std::string, std::string> virtualScenes;  // per map label (wins over `virtualScene`)
    std::optional<vistrel::Pose> virtualStart;         // where the walk starts (else the scene's near walk)
    // Seconds a frame counts for the virtual walk when a script drives the run (its key holds
    // are counted in frames); nothing: real time.
    std::optional<double> scriptedStep;

    // The scene file the virtual camera walks for `label`, or nothing.
    std::optional<std::string> VirtualSceneFor(const std::string& label) const;

    // The recording for `label`, or nothing.
    std::optional<std::string> RecordingFor(const std::string& label) const;
    // The answer source: the command line's, else the "ar.localizer" setting's.
    vistrel::AnswerSource AnswerSourceNow() const;

    static ARRuntimeSettings& Current() {
        static ARRuntimeSettings settings;
        return settings;
    }
};

}  // namespace Halvane
