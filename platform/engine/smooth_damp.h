#pragma once
// Critically damped smoothing toward a moving target: the follow motion of panels and
// cameras. `velocity` carries state between calls and must start at zero.
#include "engine/math.h"

#include <limits>

namespace engine {

// Moves `current` toward `target` so that it would arrive in about `smoothTime` seconds,
// never overshooting, with its speed limited to `maxSpeed`. A smoothTime below 0.0001 is
// taken as 0.0001. deltaTime 0 returns `current` and leaves `velocity` as it is.
Vector3 SmoothDamp(const Vector3& current, const Vector3& target, Vector3& velocity, float smoothTime,
                   float maxSpeed, float deltaTime);
inline Vector3 SmoothDamp(const Vector3& current, const Vector3& target, Vector3& velocity, float smoothTime,
                          float deltaTime) {
    return SmoothDamp(current, target, velocity, smoothTime, std::numeric_limits<float>::infinity(), deltaTime);
}

}  // namespace engine
