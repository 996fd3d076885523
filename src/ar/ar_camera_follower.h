#pragma once
// Moves the user's camera (the object it sits on) to the AR session's device pose each frame,
// so that what follows the camera (the user entity, the block triggers it walks into) moves
// as the user walks. Frames without a pose (a bare camera device) leave the camera where it is.
#include "arengine/ar_session.h"

#include "engine/object.h"

namespace Halvane {

class ARCameraFollower : public engine::Component {
public:
    vistrel::ARSession* session = nullptr;  // scene-set, else the first one found
    void OnLateUpdate() override;
};

}  // namespace Halvane
