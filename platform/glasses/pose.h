#pragma once
// A rigid pose in the engine's conventions (left-handed, Y up, metres).
#include "engine/math.h"

namespace glasses {

struct Pose {
    engine::Vector3 position{0, 0, 0};
    engine::Quaternion rotation = engine::IdentityRotation();

    friend bool operator==(const Pose&, const Pose&) = default;
};

}  // namespace glasses
