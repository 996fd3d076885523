/*
 * Builds the status texts shown and logged for localization, and the components that display them.
 * Two builders share the helpers for the device, frame source and request parameters but differ in
 * order, labels and how they treat missing values. Both take null pointers and an absent response,
 * so they can be called every frame from the start. LocalizationTimelineText shows the latest
 * attempt with any loading or content error, while LocalizerStatusLoging keeps the last result it
 * was given and redraws it on each update.
 */
#include "ar/localization_status.h"

#include "ar/ar_scene_launcher.h"
#include "content/annotation_creater.h"
#include "shell/application_entry.h"
#include "engine/android_runtime.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"

#include <fmt/format.h>

namespace Halvane {
namespace {

constexpr const char* kNl = "\n";

// Removes every occurrence rather than replacing it. The search resumes at the same position
// because the erase pulls the following text there. The pattern must not be empty: an empty one
// would match at the same place forever.
std::string ReplaceAll(std::string s, std::string_view what) {
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
    return s;
}

// A dash marks a value the server did not give, which keeps it apart from a real 0.
std::string Optional(const std::optional<double>& v) { return v ? fmt::format("{}", *v) : "-"; }
const char* Bool(bool b) { return b ? "True" : "False"; }

std::string Head(const vistrel::ARSession* session, const std::string& deviceModel) {
    return "Device Model: " + engine::Application::deviceModel() + " " + deviceModel + kNl + "Frame Source: " +
           FrameSourceDisplayName(session) + kNl;
}

// Without a filter the numbers read 0 and both flags False, so the layout stays the same. The
// caller chooses the label of the interval: RequestInterval in one text, Delay in the other.
std::string Params(const vistrel::VastaTrackerFrameFilter* f, const char* intervalWord) {
    const int timeout = f ? f->requestTimeParameters.Timeout : 0;
    const int interval = f ? f->requestTimeParameters.RequestInterval : 0;
    const bool loc = f && f->resultPoseType.EnableLocalization, stab = f && f->resultPoseType.EnableStabilization;
    return fmt::format("\tRequest: Timeout ({}), {} ({}){}", timeout, intervalWord, interval, kNl) +
           fmt::format("\tResultPose: Localization ({}), Stabilization ({}){}", Bool(loc), Bool(stab), kNl);
}

// Requires a non-null block; both callers check first.
std::string BlockLine(const vistrel::BlockController* b) {
    return "\tBlock: " + b->Info.Name + " (" + b->Info.ID + ")";
}

}  // namespace

// When either field can't be read, the error text is returned in place of the device string, so
// the reason shows up in the debug text.
std::string AndroidDeviceString() {
    std::string error;
    const auto device = engine::AndroidRuntime::GetStaticString("android.os.Build", "DEVICE", error);
    if (!device) return error;
    const auto model = engine::AndroidRuntime::GetStaticString("android.os.Build", "MODEL", error);
    if (!model) return error;
    return "(Device = " + *device + ", Model = " + *model + ")";
}

std::string FrameSourceDisplayName(const vistrel::ARSession* session) {
    const vistrel::FrameSource* s = session ? session->Assembly() : nullptr;
    if (!s) return "-";
    // Strips the namespace and the common suffix: "vistrel.AbcFrameSource" would read "Abc".
    return ReplaceAll(ReplaceAll(std::string(s->TypeName()), "vistrel."), "FrameSource");
}

std::string TrackingStatusText(const vistrel::ARSession* session) {
    if (!session || !session->motionTrackingStatus()) return "-";
    switch (*session->motionTrackingStatus()) {
    case vistrel::MotionTrackingStatus::NotTracking: return "NotTracking";
    case vistrel::MotionTrackingStatus::Limited: return "Limited";
    case vistrel::MotionTrackingStatus::Tracking: return "Tracking";
    }
    return "-";
}

std::string LauncherDebugText(const vistrel::ARSession* session, const vistrel::VastaTrackerFrameFilter* filter,
                              const std::optional<vistrel::LocalizationResponse>& r, const std::string& deviceModel) {
    std::string s = Head(session, deviceModel);
    // Wrapped in std::string because kNl is a plain pointer, and two C strings can't be joined
    // with +.
    s += std::string("Vasta Tracker Parameters:") + kNl;
    s += "Tracking Status: " + TrackingStatusText(session) + kNl;
    s += Params(filter, "RequestInterval");
    // Before the first response the text ends after the parameters.
    if (!r) return s;
    s += std::string("Localization Debug Info: ") + kNl;
    s += fmt::format("\tTimestamp: {:.3f}{}", r->Timestamp, kNl);
    s += "\tStatus: " + std::string(vistrel::StatusName(r->Status)) + kNl;
    s += "\tServer Response Duration (s): " + Optional(r->ServerResponseDuration) + kNl;
    s += "\tServer Calculation Duration (s): " + Optional(r->ServerCalculationDuration) + kNl;
    // Lists every block of the response, where StatusLogingText shows just the first.
    for (const auto* b : r->Blocks)
        if (b) s += BlockLine(b) + kNl;
    if (r->ErrorMessage) s += "\tError Message: " + *r->ErrorMessage + kNl;
    return s;
}

std::string StatusLogingText(const vistrel::ARSession* session, const vistrel::VastaTrackerFrameFilter* filter,
                             const std::optional<vistrel::LocalizationResponse>& r, const std::string& deviceModel) {
    std::string s = Head(session, deviceModel);
    s += "Tracking Status: " + TrackingStatusText(session) + kNl;
    s += std::string("Vasta Tracker Parameters:") + kNl;
    s += Params(filter, "Delay");
    if (!r) return s;
    s += std::string("Localization Debug Info: ") + kNl;
    s += "\tStatus: " + std::string(vistrel::StatusName(r->Status)) + kNl;
    s += "\tServer Response Duration (s): " + Optional(r->ServerResponseDuration) + kNl;
    s += "\tServer Calculation Duration (s): " + Optional(r->ServerCalculationDuration) + kNl;
    // This line is always present, with a dash when there is no error; LauncherDebugText drops it
    // instead.
    s += "\tError Message: " + (r->ErrorMessage ? *r->ErrorMessage : std::string("-")) + kNl;
    if (!r->Blocks.empty() && r->Blocks.front()) s += BlockLine(r->Blocks.front());
    return s;
}

void LocalizationTimelineText::OnStart() {
    if (!annotations) annotations = engine::FindObjectOfType<AnnotationCreater>(true);
    // Held as references that OnUpdate checks each time, since the creater or the launcher may be
    // gone by then.
    annotations_ = annotations;
    launcher_ = engine::FindObjectOfType<ARAnnotationSceneLauncher>(true);
}

void LocalizationTimelineText::OnUpdate() {
    if (!label || !filter) return;
    // A broken session replaces the whole text, because the timeline and content errors say
    // nothing about why it broke.
    if (session && session->State() == vistrel::ARSessionState::Broken) {
        label->SetText("Localization: the AR session is broken: " + session->BrokenReason());
        return;
    }
    const auto& t = filter->Timeline();
    std::string text = t.empty() ? "Localization: waiting for the first attempt" : "Localization: " + t.back().Text();
    // A found place with nothing on it would otherwise look like a place without content.
    if (const AnnotationCreater* a = annotations_.get(); a && !a->LoadErrors().empty() && a->allAnnotation().empty())
        text += std::string(kNl) + "Annotations not loaded: " + a->LoadErrors().back();
    // Independent of the check above, so both extra lines can appear together. Each shows only the
    // latest error of its list.
    if (const ARAnnotationSceneLauncher* l = launcher_.get(); l && !l->ContentErrors().empty())
        text += std::string(kNl) + "Content not shown: " + l->ContentErrors().back();
    label->SetText(text);
}

void LocalizerStatusLoging::OnCreate() {
    Session = engine::FindObjectOfType<vistrel::ARSession>(true);
    // The filter is looked up below the session, so without a session Localizer keeps the value it
    // had.
    if (Session) Localizer = Session->GetComponentInChildren<vistrel::VastaTrackerFrameFilter>(true);
    deviceModel = ApplicationEntry::IsAndroid() ? AndroidDeviceString() : std::string();
}

void LocalizerStatusLoging::OnUpdate() {
    if (Status) Status->SetText(StatusLogingText(Session, Localizer, debugInfo, deviceModel));
}

void LocalizerStatusLoging::OnLocalizerResult(const vistrel::LocalizationResponse& result) {
    engine::Log::Info("===== OnLocalizerResult " + std::string(vistrel::StatusName(result.Status)));
    // Only stored here; the next OnUpdate puts it in the label.
    debugInfo = result;
}

}  // namespace Halvane
