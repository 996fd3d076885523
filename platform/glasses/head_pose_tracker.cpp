/*
 * Writes a given head pose into the object's local position and rotation, and replaces the three
 * camera references together.
 */
#include "glasses/head_pose_tracker.h"

#include "engine/camera.h"

namespace glasses {

void HeadPoseTracker::SetCameras(engine::Camera* center, engine::Camera* left, engine::Camera* right) {
    center_ = center;
    left_ = left;
    right_ = right;
}

void HeadPoseTracker::ApplyHeadPose(const Pose& pose) {
    transform()->SetLocalPosition(pose.position);
    transform()->SetLocalRotation(pose.rotation);
}

}  // namespace glasses
