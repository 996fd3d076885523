#pragma once
// The glasses input: the component of the input rig. It reads the viewpoint from the
// session it is set up with; hand tracking and controllers come later on the same component.
#include "engine/object.h"
#include "glasses/result.h"

namespace glasses {

class Session;

class Input : public engine::Component {
public:
    // The centre camera's transform once the glasses are set up: an input rig is enabled,
    // a session is loaded and running, and that session's camera rig has a centre camera.
    // Until then a failed result whose text names the first of those that is missing; it
    // never throws and never answers a null transform.
    static Result<engine::Transform*> CenterCameraTransform();

    // The input that CenterCameraTransform answers for: the first one, in the order they
    // were enabled, that is still enabled and active; null when there is none.
    static Input* Current();

    // The session this input reads: the one it found first, while that one exists;
    // otherwise the active session now (looked up when asked, so a session rig made after
    // the input rig is found). Null when no session is loaded.
    Session* session();

    void OnEnable() override;
    void OnDisable() override;

private:
    engine::Ref<Session> session_;
};

}  // namespace glasses
