/*
 * Places the camera's object at the device pose of the latest tracked frame, carried from the
 * session's frame into the world.
 */
#include "ar/ar_camera_follower.h"

#include "engine/engine.h"

namespace Halvane {

void ARCameraFollower::OnLateUpdate() {
    if (!session) session = engine::FindObjectOfType<vistrel::ARSession>();
    if (!session) return;
    const vistrel::InputFrame& f = session->LatestFrame();
    if (!f.valid() || f.trackingStatus() == vistrel::MotionTrackingStatus::NotTracking) return;
    if (session->Assembly() && session->Assembly()->TypeName() == "vistrel.CameraDeviceFrameSource") return;
    // The session's frame is the session object's.
    const engine::Transform* s = session->transform();
    // For an unrotated session at (10, 0, 0), a device position of (1, 0, 2) becomes (11, 0, 2).
    transform()->SetPosition(s->position() + s->rotation() * f.devicePose().position);
    transform()->SetRotation(s->rotation() * f.devicePose().rotation);
}

}  // namespace Halvane
