#pragma once
// The two plain-text status blocks of the AR scene: the launcher's debug text and the
// LocalizerStatusLoging component's text. Both are rebuilt from scratch every frame.
#include "arengine/ar_session.h"
#include "arengine/vasta_tracker_frame_filter.h"

#include "engine/object.h"
#include "engine/ui.h"

#include <optional>
#include <string>

namespace Halvane {

class AnnotationCreater;
class ARAnnotationSceneLauncher;

// "vistrel.NrealFrameSource" -> "Nreal"; "-" without a source.
std::string FrameSourceDisplayName(const vistrel::ARSession* session);
std::string TrackingStatusText(const vistrel::ARSession* session);

// The launcher's layout (RefashDebugInfo).
std::string LauncherDebugText(const vistrel::ARSession* session, const vistrel::VastaTrackerFrameFilter* filter,
                              const std::optional<vistrel::LocalizationResponse>& response,
                              const std::string& deviceModel);
// LocalizerStatusLoging's layout.
std::string StatusLogingText(const vistrel::ARSession* session, const vistrel::VastaTrackerFrameFilter* filter,
                             const std::optional<vistrel::LocalizationResponse>& response,
                             const std::string& deviceModel);

class LocalizerStatusLoging : public engine::Component {
public:
    engine::ui::Text* Status = nullptr;
    std::optional<vistrel::LocalizationResponse> debugInfo;
    vistrel::ARSession* Session = nullptr;
    vistrel::VastaTrackerFrameFilter* Localizer = nullptr;
    std::string deviceModel;

    void OnCreate() override;
    void OnUpdate() override;
    void OnLocalizerResult(const vistrel::LocalizationResponse& result);
};

// Shows the localizer's latest attempt, whatever its outcome ("Localization: attempt 3
// (frame 206): answered, Found, ..."), so that the user sees why nothing is found yet; and,
// while the place's annotations could not be loaded, why ("Annotations not loaded: ..."), and
// an annotation left without content ("Content not shown: ...").
class LocalizationTimelineText : public engine::Component {
public:
    engine::ui::Text* label = nullptr;
    vistrel::VastaTrackerFrameFilter* filter = nullptr;  // scene-set
    AnnotationCreater* annotations = nullptr;  // scene-set, else the one in the loaded scenes
    // Scene-set: when it is broken (no frame source could play, for example a walk of
    // another place) the text says why instead, as nothing will ever be attempted.
    vistrel::ARSession* session = nullptr;
    void OnStart() override;
    void OnUpdate() override;

private:
    engine::Ref<AnnotationCreater> annotations_;
    engine::Ref<ARAnnotationSceneLauncher> launcher_;
};

// The device string of the status texts, read from the Android runtime's build information:
// "(Device = D, Model = M)", or the failure's message when it cannot be read. Callers use it
// on Android only; elsewhere the device string is empty.
std::string AndroidDeviceString();

}  // namespace Halvane
