#pragma once
// The root of one interface canvas in either display mode: in 2D mode the canvas is a
// screen overlay; in 3D mode it is a world-space panel one unit in front of the root,
// and the root follows the user's camera every frame.
//
// The application-wide mode is the class-wide flag read by Use3DCanvas(); setting it with
// SetUse3DCanvas raises OnCanvasModeChange only when the value changes, and every enabled
// root switches synchronously inside that call. A root enabled later catches up in its
// enable hook. Writing use3DCanvas directly changes the flag without telling anyone.
#include "engine/event.h"
#include "engine/math.h"
#include "framework/entities/entity.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine
namespace engine::ui {
class Canvas;
class CanvasScaler;
}  // namespace engine::ui

namespace Halvane {

class XRUICanvasRoot : public KestFramework::Entity {
public:
    // The application-wide display mode: true for 3D (glasses) mode.
    static inline bool use3DCanvas = false;
    static bool Use3DCanvas() { return use3DCanvas; }
    static void SetUse3DCanvas(bool value);
    // Raised with the new mode when SetUse3DCanvas changes it.
    static engine::EventSink<bool> OnCanvasModeChange() { return engine::EventSink<bool>(onCanvasModeChange_); }

    // The transform of the user's camera in the current mode, or null: what the
    // player-source manager answers (XRPlayerSourceManager::MainCameraTransform).
    static engine::Transform* MainCamera();

    engine::GameObject* CanvasObject = nullptr;
    bool canvas3DMode = false;
    bool moveFollow = true;
    bool rotateFollow = true;
    bool rotateX = false;
    bool rotateZ = false;
    bool smoothMoveFollow = false;
    bool smoothRotateFollow = false;
    float moveSmooth = 0.2f;   // seconds
    float rotateSmooth = 5;    // per second
    engine::ui::Canvas* canvas = nullptr;
    engine::ui::CanvasScaler* canvasScaler = nullptr;
    engine::Vector3 moveVelocity{0, 0, 0};
    // Raised by this root after it switched mode, with the new mode.
    engine::EventSink<bool> OnSingleXRCanvasModeChange() { return engine::EventSink<bool>(onSingleXRCanvasModeChange_); }

    void Switch3DMode();
    void Switch2DMode();

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    // The follow runs after the per-frame hooks, so a camera moved in this frame's update
    // is followed in the same frame.
    void OnLateUpdate() override;

private:
    void OnModeChange(bool use3D);
    // The camera's rotation with the pitch and roll cleared unless rotateX / rotateZ.
    engine::Quaternion FollowRotation(const engine::Transform& camera) const;

    static inline engine::Event<bool> onCanvasModeChange_;
    engine::Event<bool> onSingleXRCanvasModeChange_;
};

}  // namespace Halvane
