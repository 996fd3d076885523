/*
 * Subscribes to the class-wide canvas mode event while enabled, and passes each change on to the
 * action for the new mode, then to the event that carries the flag.
 */
#include "ui/xr_ui_mode_change_global_handler.h"

#include "ui/xr_ui_canvas_root.h"

namespace Halvane {

void XRUIModeChangeGlobalHandler::OnEnable() {
    XRUICanvasRoot::OnCanvasModeChange().AddListener(this, &XRUIModeChangeGlobalHandler::OnModeChange);
}

void XRUIModeChangeGlobalHandler::OnDisable() {
    XRUICanvasRoot::OnCanvasModeChange().RemoveListener(this, &XRUIModeChangeGlobalHandler::OnModeChange);
}

void XRUIModeChangeGlobalHandler::OnModeChange(bool use3D) {
    if (use3D) Change3DMode.Invoke();
    else Change2DMode.Invoke();
    OnGlobalXRCanvasModeChange.Invoke(use3D);
}

}  // namespace Halvane
