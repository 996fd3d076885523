/*
 * Switches one canvas between a screen overlay and a world-space panel, and keeps the panel with
 * the camera. A change of the class-wide flag reaches an enabled root through OnModeChange, which
 * runs one of the two switch methods; these place the root, set up the canvas and then raise the
 * root's own event. The late update moves the root and not the canvas, whose local offset carries
 * it along in front of the viewer.
 */
#include "ui/xr_ui_canvas_root.h"

#include "ar/xr_player_source_manager.h"
#include "engine/engine.h"
#include "engine/screen.h"
#include "engine/smooth_damp.h"
#include "engine/ui_canvas.h"

#include <algorithm>

namespace Halvane {

void XRUICanvasRoot::SetUse3DCanvas(bool value) {
    // Compared before the write, and the flag is stored before the event, so a listener that reads
    // Use3DCanvas() already sees the new mode.
    const bool changed = value != use3DCanvas;
    use3DCanvas = value;
    if (changed) onCanvasModeChange_.Invoke(value);
}

engine::Transform* XRUICanvasRoot::MainCamera() { return XRPlayerSourceManager::MainCameraTransform(); }

void XRUICanvasRoot::OnCreate() {
    Entity::OnCreate();
    // A canvas assigned beforehand is kept. Otherwise the first direct child with a scaler is
    // taken; with none the pointer stays null, and the switch methods still move the root and
    // raise their event.
    if (CanvasObject == nullptr) {
        for (engine::Transform* child : transform()->children()) {
            if (child->gameObject()->GetComponent<engine::ui::CanvasScaler>() != nullptr) {
                CanvasObject = child->gameObject();
                break;
            }
        }
    }
    if (CanvasObject != nullptr) {
        if (canvas == nullptr) canvas = CanvasObject->GetComponent<engine::ui::Canvas>();
        if (canvasScaler == nullptr) canvasScaler = CanvasObject->GetComponent<engine::ui::CanvasScaler>();
    }
}

void XRUICanvasRoot::OnEnable() {
    Entity::OnEnable();
    onCanvasModeChange_.AddListener(this, &XRUICanvasRoot::OnModeChange);
    if (canvas3DMode != use3DCanvas) OnModeChange(use3DCanvas);
}

void XRUICanvasRoot::OnDisable() {
    onCanvasModeChange_.RemoveListener(this, &XRUICanvasRoot::OnModeChange);
    Entity::OnDisable();
}

void XRUICanvasRoot::OnModeChange(bool use3D) {
    if (use3D) Switch3DMode();
    else Switch2DMode();
}

engine::Quaternion XRUICanvasRoot::FollowRotation(const engine::Transform& camera) const {
    const engine::Vector3 e = camera.eulerAngles();
    // Yaw is kept in either case: pitch 30, yaw 90, roll 10 becomes (0, 90, 0) with both flags
    // off, so the panel stays upright.
    return engine::EulerToQuaternion({rotateX ? e.x : 0.f, e.y, rotateZ ? e.z : 0.f});
}

void XRUICanvasRoot::Switch3DMode() {
    if (engine::Transform* camera = MainCamera()) {
        transform()->SetPosition(camera->position());
        transform()->SetRotation(FollowRotation(*camera));
    }
    if (canvas != nullptr) canvas->renderMode = engine::ui::RenderMode::WorldSpace;
    if (CanvasObject != nullptr) {
        engine::Transform* t = CanvasObject->transform();
        t->SetLocalPosition({0, 0, 1});
        // The canvas is laid out in screen pixels: 1920 x 0.00025 and 1080 x 0.0005 both
        // give a panel about half a unit wide, in either orientation.
        const float scale = engine::Screen::width() > engine::Screen::height() ? 0.00025f : 0.0005f;
        t->SetLocalScale(engine::Vector3(scale));
    }
    // Set before the event, so listeners find canvas3DMode already up to date.
    canvas3DMode = true;
    onSingleXRCanvasModeChange_.Invoke(true);
}

void XRUICanvasRoot::Switch2DMode() {
    transform()->SetPosition({0, 0, 0});
    transform()->SetRotation(engine::IdentityRotation());
    if (canvas != nullptr) canvas->renderMode = engine::ui::RenderMode::ScreenSpaceOverlay;
    if (CanvasObject != nullptr) {
        engine::Transform* t = CanvasObject->transform();
        t->SetLocalPosition({0, 0, 0});
        t->SetLocalScale({1, 1, 1});
    }
    canvas3DMode = false;
    onSingleXRCanvasModeChange_.Invoke(false);
}

void XRUICanvasRoot::OnLateUpdate() {
    if (!use3DCanvas) return;
    engine::Transform* camera = MainCamera();
    if (camera == nullptr) return;
    const float dt = engine::Time::deltaTime();
    if (rotateFollow) {
        const engine::Quaternion target = FollowRotation(*camera);
        if (smoothRotateFollow) {
            // With rotateSmooth 5 and a frame of 0.02 s the root covers a tenth of the remaining
            // turn. Without the clamp a frame longer than 0.2 s would turn it past the target.
            const float t = std::clamp(rotateSmooth * dt, 0.f, 1.f);
            transform()->SetRotation(glm::slerp(transform()->rotation(), target, t));
        } else {
            transform()->SetRotation(target);
        }
    }
    if (moveFollow) {
        if (smoothMoveFollow)
            transform()->SetPosition(
                engine::SmoothDamp(transform()->position(), camera->position(), moveVelocity, moveSmooth, dt));
        else
            transform()->SetPosition(camera->position());
    }
}

}  // namespace Halvane
