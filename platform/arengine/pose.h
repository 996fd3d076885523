#pragma once
// Rigid poses of the AR engine, in the engine's conventions (left-handed, Y up, metres),
// and the conversion to the right-handed frame that files and the localization protocol
// use (the z axis mirrored, as the annotation file does).
#include "engine/math.h"

namespace vistrel {

struct Pose {
    engine::Vector3 position{0, 0, 0};
    engine::Quaternion rotation = engine::IdentityRotation();

    friend bool operator==(const Pose&, const Pose&) = default;
};

// Mirrors z: the same mapping takes right-handed to left-handed and back.
inline Pose MirrorZ(const Pose& p) {
    Pose out;
    out.position = {p.position.x, p.position.y, -p.position.z};
    // Reflecting through the xy plane keeps the angle and maps the axis (x, y, z) to
    // (-x, -y, z) (the axial vector picks up the reflection's determinant).
    out.rotation = engine::Quaternion(p.rotation.w, -p.rotation.x, -p.rotation.y, p.rotation.z);
    return out;
}

// a * b: b expressed in a's frame, composed into a's parent frame.
inline Pose Compose(const Pose& a, const Pose& b) {
    Pose out;
    out.rotation = glm::normalize(a.rotation * b.rotation);
    out.position = a.position + a.rotation * b.position;
    return out;
}

inline Pose Inverse(const Pose& p) {
    Pose out;
    out.rotation = glm::conjugate(p.rotation);
    out.position = out.rotation * -p.position;
    return out;
}

}  // namespace vistrel
