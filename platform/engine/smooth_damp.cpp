#include "engine/smooth_damp.h"

#include <algorithm>
#include <cmath>

namespace engine {

Vector3 SmoothDamp(const Vector3& current, const Vector3& target, Vector3& velocity, float smoothTime,
                   float maxSpeed, float deltaTime) {
    if (deltaTime <= 0) return current;
    smoothTime = std::max(0.0001f, smoothTime);
    // The exponential of a critically damped spring, by its usual rational approximation
    // (exact to a fraction of a percent for omega * dt below about 1).
    const float omega = 2.f / smoothTime;
    const float x = omega * deltaTime;
    const float decay = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);

    Vector3 change = current - target;
    const float maxChange = maxSpeed * smoothTime;
    const float length = glm::length(change);
    if (std::isfinite(maxChange) && length > maxChange && length > 0) change *= maxChange / length;
    const Vector3 clampedTarget = current - change;

    const Vector3 temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * decay;
    Vector3 result = clampedTarget + (change + temp) * decay;

    // Arriving past the target would be an overshoot: stop on it instead.
    if (glm::dot(target - current, result - target) > 0) {
        result = target;
        velocity = Vector3(0);
    }
    return result;
}

}  // namespace engine
