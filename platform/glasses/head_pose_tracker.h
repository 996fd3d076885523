#pragma once
// The head-mounted camera rig. Its object is moved to the head pose by the session it
// belongs to (the pose is relative to the rig's parent, the session rig's tracking origin),
// and it names the rig's three cameras: the centre camera, which is the wearer's
// viewpoint, and the left and right eye cameras.
#include "engine/object.h"
#include "glasses/pose.h"

namespace engine {
class Camera;
}

namespace glasses {

class HeadPoseTracker : public engine::Component {
public:
    // Null when unset or when the camera's object is gone.
    engine::Camera* centerCamera() const { return center_.get(); }
    engine::Camera* leftCamera() const { return left_.get(); }
    engine::Camera* rightCamera() const { return right_.get(); }
    void SetCameras(engine::Camera* center, engine::Camera* left, engine::Camera* right);

    // Places the rig's object at `pose` under its parent.
    void ApplyHeadPose(const Pose& pose);

private:
    engine::Ref<engine::Camera> center_, left_, right_;
};

}  // namespace glasses
