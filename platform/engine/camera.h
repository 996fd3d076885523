#pragma once
// Cameras, kept as data for a renderer, and the lookup of the main camera.
#include "engine/assets/cloning.h"
#include "engine/math.h"
#include "engine/object.h"

#include <optional>
#include <vector>

namespace engine {

// The fields a camera's copies carry (see assets/cloning.h).
struct CameraFields {
    float fieldOfView = 60;     // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    // Marks the scene's main camera (what a scene author tags as such).
    bool isMain = false;
    // What the camera's target holds before it draws: the sky, backgroundColor, the last
    // picture with its depth cleared, or the last picture as it is.
    enum class ClearFlags { Skybox, SolidColor, Depth, Nothing };
    ClearFlags clearFlags = ClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 1};
    // A projection given from outside (a physical camera's); unset, it follows fieldOfView
    // and the clip planes.
    std::optional<Matrix4> projectionMatrix;
    friend bool operator==(const CameraFields&, const CameraFields&) = default;
};

class Camera : public Component, public CameraFields, public Cloneable {
public:
    // The first camera, in the order they were enabled, that is active and enabled and
    // marked isMain; null when there is none. Read afresh on every call.
    static Camera* main();
    // Every active and enabled camera, in the order they were enabled.
    static const std::vector<Camera*>& allCameras();

    void OnEnable() override;
    void OnDisable() override;
    using CopiedFields = CopiedStructs<CameraFields>;
    Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }
};

}  // namespace engine
