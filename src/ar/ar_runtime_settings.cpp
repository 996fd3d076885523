/*
 * Answers each replay question by trying its sources from the most specific to the most general.
 */
#include "ar/ar_runtime_settings.h"

#include "engine/prefs.h"

namespace Halvane {

std::optional<std::string> ARRuntimeSettings::RecordingFor(const std::string& label) const {
    // An entry for the label wins even when its path is empty; only a missing entry falls through.
    if (auto it = recordings.find(label); it != recordings.end()) return it->second;
    if (!recording.empty()) return recording;
    if (std::string fromSetting = engine::Prefs::GetString("ar.recording." + label); !fromSetting.empty())
        return fromSetting;
    return std::nullopt;
}

std::optional<std::string> ARRuntimeSettings::VirtualSceneFor(const std::string& label) const {
    if (auto it = virtualScenes.find(label); it != virtualScenes.end()) return it->second;
    if (!virtualScene.empty()) return virtualScene;
    return std::nullopt;
}

vistrel::AnswerSource ARRuntimeSettings::AnswerSourceNow() const {
    if (answerSourceSet) return answerSource;
    // A value other than "recorded", or an unset one, selects the service.
    return engine::Prefs::GetString("ar.localizer") == "recorded" ? vistrel::AnswerSource::Recorded
                                                                   : vistrel::AnswerSource::Service;
}

}  // namespace Halvane
