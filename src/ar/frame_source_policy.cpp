#include "ar/frame_source_policy.h"

#include "shell/application_entry.h"

namespace Halvane {

FrameSourceChoice ChooseFrameSource(const FrameSourceInputs& in) {
    using Kind = FrameSourceChoice::Kind;
    if (!in.devicesRecording.empty()) return {Kind::Recording, in.devicesRecording};
    if (in.debugReplay) return {Kind::DebugReplay, ""};
    // A scene is the author's live preview of the place: it wins over a walk recorded there.
    if (in.placeScene && in.hasVirtualCamera) return {Kind::VirtualCamera, *in.placeScene};
    if (in.recording) return {Kind::Recording, *in.recording};
    return {};
}

bool DebugReplayRequested() {
    return ApplicationEntry::IsDebugMode() && ApplicationEntry::DebugMode && ApplicationEntry::DebugMode->eifMode &&
           ApplicationEntry::DebugMode->eifMode->enable;
}

}  // namespace Halvane
