/*
 * Components that act on the session's frame source. FrameSourceChecking waits for the session to
 * become ready, announces the assembled source and then lets a FrameSourceSubInitializing on that
 * source switch its objects. FramePlayerController separately points the frame player at the debug
 * recording when it starts.
 */
#include "ar/frame_source_checking.h"

#include "shell/application_entry.h"

#include "engine/engine.h"

#include <algorithm>

namespace Halvane {

void FrameSourceSubInitializing::Initialize() {
    for (auto* go : DisableOnInit)
        if (go) go->SetActive(false);
    // Runs after the disabling loop, so an object in both lists ends up active.
    for (auto* go : EnableOnInit)
        if (go) go->SetActive(true);
}

void FrameSourceChecking::OnStart() {
    if (!Session) Session = engine::FindObjectOfType<vistrel::ARSession>(true);
    if (!Session) return;
    Session->StateChanged.AddListener(this, &FrameSourceChecking::OnStateChanged);
    subscribed_ = Session;
}

void FrameSourceChecking::OnDestroy() {
    if (auto* s = subscribed_.get()) s->StateChanged.RemoveListener(this, &FrameSourceChecking::OnStateChanged);
}

void FrameSourceChecking::OnStateChanged(vistrel::ARSessionState state) {
    if (state != vistrel::ARSessionState::Ready || !Session) return;
    vistrel::FrameSource* source = Session->Assembly();
    if (!source) return;
    // Listeners hear of the source before its own objects are switched below.
    FrameSourceChackFinish.Invoke(source);
    if (auto* sub = source->GetComponent<FrameSourceSubInitializing>()) sub->Initialize();
}

void FramePlayerController::OnCreate() {
    if (!player) player = engine::FindObjectOfType<vistrel::FramePlayer>(true);
}

void FramePlayerController::OnStart() {
    // The setting's enable flag is the cloud localizer launcher's business, not this one's.
    if (!ApplicationEntry::IsDebugMode() || !ApplicationEntry::DebugMode || !ApplicationEntry::DebugMode->eifMode ||
        !player)
        return;
    std::string url = ApplicationEntry::DebugMode->eifMode->url;
    // Backslashes become forward slashes, so "C:\rec\a" is handed to the player as "C:/rec/a".
    std::replace(url.begin(), url.end(), '\\', '/');
    player->FilePath = url;
    player->FilePathType = vistrel::WritablePathType::Absolute;
}

}  // namespace Halvane
