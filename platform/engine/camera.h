#pragma once
// A viewpoint in the scene. It holds what a renderer draws from it (the field of view and the
// clip planes, the pose being its transform's); nothing here draws.
#include "engine/object.h"

namespace engine {

class Camera : public Component {
public:
    // Vertical field of view, degrees.
    float fieldOfView = 60;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    // Marks a candidate for main(); several cameras may carry it, the first one found wins.
    bool isMain = false;

    // The first camera marked main that is active in hierarchy and enabled, walking the
    // loaded scenes in load order and then the persistent scene (roots in order, depth
    // first). Null when there is none. Looked up afresh on every call, so switching the
    // winning camera's object off hands the role to the next one.
    static Camera* main();
};

}  // namespace engine
