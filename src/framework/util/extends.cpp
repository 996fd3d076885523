/*
 * Stateless helpers over numbers and glm vectors. Clamp also accepts a min above its max and
 * treats the range as one that wraps around. The box test and the 3D quadrant are built from the
 * simpler comparisons and the 2D quadrant.
 */
#include "framework/util/extends.h"

#include <glm/common.hpp>

namespace KestFramework::Extends {

float FloatExtends::Clamp(float value, float min, float max) {
    if (min < max) return value < min ? min : (value > max ? max : value);
    if (value >= min || value <= max) return value;
    // Only values strictly inside the gap get here. With min 350 and max 10 the midpoint is 180,
    // so 100 goes to 10 and 200 to 350; 180 itself goes to min.
    const float midpoint = (min + max) / 2;
    return value < midpoint ? max : min;
}

float FloatExtends::ProgressInLerp(float value, float min, float max) { return (value - min) / (max - min); }

int IntergerExtends::Clamp(int value, int min, int max) {
    if (min < max) return value < min ? min : (value > max ? max : value);
    if (value >= min || value <= max) return value;
    const float midpoint = (static_cast<float>(min) + static_cast<float>(max)) / 2;
    return static_cast<float>(value) < midpoint ? max : min;
}

int IntergerExtends::Next(int val, int min, int max) { return val > max ? min : val; }

int IntergerExtends::Previous(int val, int min, int max) { return val < min ? max : val; }

bool Vector3Extends::LessThan(const glm::vec3& target, const glm::vec3& value) {
    return target.x <= value.x && target.y <= value.y && target.z <= value.z;
}

bool Vector3Extends::MoreThan(const glm::vec3& target, const glm::vec3& value) {
    return target.x >= value.x && target.y >= value.y && target.z >= value.z;
}

glm::vec3 Vector3Extends::Mul(const glm::vec3& target, const glm::vec3& value) { return target * value; }

glm::vec3 Vector3Extends::GetMixMin(const glm::vec3& a, const glm::vec3& b) { return glm::min(a, b); }

glm::vec3 Vector3Extends::GetMixMax(const glm::vec3& a, const glm::vec3& b) { return glm::max(a, b); }

bool Vector3Extends::InAABBRange(const glm::vec3& point, const glm::vec3& max, const glm::vec3& min) {
    // Sorting the corners per component first makes their order irrelevant.
    return MoreThan(point, GetMixMin(max, min)) && LessThan(point, GetMixMax(max, min));
}

int Vector3Extends::GetQuadrant(const glm::vec3& point, const glm::vec3& center) {
    const int flat = Vector2Extends::GetQuadrant(glm::vec2(point.x, point.y), glm::vec2(center.x, center.y));
    // A point level with the center in z gets the 4 added, so the center itself is in 5.
    return point.z < center.z ? flat : flat + 4;
}

int Vector2Extends::GetQuadrant(const glm::vec2& point, const glm::vec2& center) {
    if (point.x >= center.x) return point.y >= center.y ? 1 : 2;
    return point.y < center.y ? 3 : 4;
}

}  // namespace KestFramework::Extends
