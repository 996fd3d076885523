/*
 * Relays one canvas root's mode switches to the action for the new mode, then to the event that
 * carries the flag.
 */
#include "ui/xr_ui_mode_change_single_handler.h"

#include "ui/xr_ui_canvas_root.h"

namespace Halvane {

void XRUIModeChangeSingleHandler::OnCreate() {
    if (xrCanvas == nullptr) xrCanvas = GetComponent<XRUICanvasRoot>();
}

void XRUIModeChangeSingleHandler::OnEnable() {
    if (xrCanvas == nullptr) return;
    xrCanvas->OnSingleXRCanvasModeChange().AddListener(this, &XRUIModeChangeSingleHandler::OnModeChange);
    subscribed_ = xrCanvas;
}

void XRUIModeChangeSingleHandler::OnDisable() {
    // Also null when enabling found no root, since subscribed_ is then still empty.
    if (XRUICanvasRoot* root = subscribed_.get())
        root->OnSingleXRCanvasModeChange().RemoveListener(this, &XRUIModeChangeSingleHandler::OnModeChange);
    subscribed_ = {};
}

void XRUIModeChangeSingleHandler::OnModeChange(bool use3D) {
    if (use3D) Change3DMode.Invoke();
    else Change2DMode.Invoke();
    OnSingleXRCanvasModeChange.Invoke(use3D);
}

}  // namespace Halvane
