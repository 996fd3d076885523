#pragma once
// Desktop replay settings the viewer's command line sets: which recording feeds the frame
// player of the AR scene (one for every place, or one per place label) and where the
// localization answers come from. A devices record's EifPath and the debug file's recorded-
// frame setting still win over these.
#include "arengine/vasta_tracker_frame_filter.h"

#include <map>
#include <optional>
#include <string>

namespace Halvane {

struct ARRuntimeSettings {
    std::string recording;                          // every place
    std::map<std::string, std::string> recordings;  // per map label (wins over `recording`)
    vistrel::AnswerSource answerSource = vistrel::AnswerSource::Service;

    // The recording for `label`, or nothing.
    std::optional<std::string> RecordingFor(const std::string& label) const {
        if (auto it = recordings.find(label); it != recordings.end()) return it->second;
        if (!recording.empty()) return recording;
        return std::nullopt;
    }

    static ARRuntimeSettings& Current() {
        static ARRuntimeSettings settings;
        return settings;
    }
};

}  // namespace Halvane
