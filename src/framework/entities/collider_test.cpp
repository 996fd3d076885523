/*
 * Decides whether a point lies inside a box, sphere or upright cylinder placed by its object's
 * transform. Everything is computed afresh on each call, so moving the object takes effect at
 * once.
 */
#include "framework/entities/collider_test.h"

#include <algorithm>

namespace KestFramework {

bool BoxColliderTest::Contains(const engine::Vector3& p) {
    const engine::Transform* t = transform();
    const engine::Vector3 origin = t->position();
    // For a box of size (4, 1, 1) at the origin turned 90 degrees about y, the point (0, 0, 1.5)
    // lands at x = ±1.5, within the half-extent 2.
    const engine::Vector3 q = origin + glm::inverse(t->rotation()) * (p - origin);
    return ContainsAABB(q);
}

bool BoxColliderTest::ContainsAABB(const engine::Vector3& q) const {
    const engine::Transform* t = transform();
    const engine::Vector3 half = Mul(size, t->lossyScale()) * 0.5f;
    const engine::Vector3 c = t->position() + center;
    // Comparisons with NaN are false, so a NaN coordinate fails here.
    return MoreThanMin(c - half, q) && LessThanMax(c + half, q);
}

bool SphereColliderTest::Contains(const engine::Vector3& p) {
    const engine::Transform* t = transform();
    const engine::Vector3 c = t->position() + t->rotation() * center;
    const float r = GetRedius();
    return glm::dot(p - c, p - c) <= r * r;
}

float SphereColliderTest::GetRedius() const {
    const engine::Vector3& s = transform()->localScale();
    // Only local scale counts, not the parents': 0.5 with scale (1, 3, 2) gives 1.5.
    return redius * std::max({s.x, s.y, s.z});
}

bool CircleColliderTest::Contains(const engine::Vector3& p) {
    const engine::Transform* t = transform();
    const engine::Vector3 c = t->position() + t->rotation() * center;
    const engine::Vector3 up = t->up();
    const engine::Vector3 q = p - up * glm::dot(p - c, up);
    const float r = GetRedius();
    return glm::dot(q - c, q - c) <= r * r;
}

float CircleColliderTest::GetRedius() const {
    const engine::Vector3& s = transform()->localScale();
    // Local y is left out because the height is unbounded.
    return redius * std::max(s.x, s.z);
}

}  // namespace KestFramework
