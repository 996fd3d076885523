#pragma once
// Volume tests of blocks: pure arithmetic on the test object's transform, no physics.
//   Box     oriented box: the point is turned into the box's orientation about the object's
//           position; half-extents are size x world scale / 2; `center` is added unscaled
//           and unrotated. Bounds inclusive; a NaN coordinate is outside.
//   Sphere  centre = position + rotation * center; radius = redius x largest local scale.
//   Circle  an unbounded vertical cylinder: the point is projected along the object's up
//           axis onto the plane through the centre; radius = redius x max(local x, local z).
#include "engine/object.h"

namespace KestFramework {

class ColliderTest : public engine::Component {
public:
    virtual bool Contains(const engine::Vector3& worldPoint) = 0;
};

class BoxColliderTest : public ColliderTest {
public:
    engine::Vector3 center{0, 0, 0};
    engine::Vector3 size{1, 1, 1};

    bool Contains(const engine::Vector3& worldPosition) override;
    bool ContainsAABB(const engine::Vector3& worldPosition) const;

    static engine::Vector3 Mul(const engine::Vector3& a, const engine::Vector3& b) { return a * b; }
    static bool LessThanMax(const engine::Vector3& max, const engine::Vector3& target) {
        return max.x >= target.x && max.z >= target.z && max.y >= target.y;
    }
    static bool MoreThanMin(const engine::Vector3& min, const engine::Vector3& target) {
        return min.x <= target.x && min.z <= target.z && min.y <= target.y;
    }
};

class SphereColliderTest : public ColliderTest {
public:
    float redius = 0.5f;
    engine::Vector3 center{0, 0, 0};

    bool Contains(const engine::Vector3& worldPosition) override;
    float GetRedius() const;
};

class CircleColliderTest : public ColliderTest {
public:
    float redius = 0.5f;
    engine::Vector3 center{0, 0, 0};

    bool Contains(const engine::Vector3& worldPoint) override;
    float GetRedius() const;
};

}  // namespace KestFramework
