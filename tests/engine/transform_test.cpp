/*
 * Checks transform arithmetic: world poses across reparenting, the direction of a yaw, and the
 * refusal of parent cycles. No frames are stepped, so results must be right immediately after each
 * setter. The fixture loads an empty start scene for the objects to live in.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

namespace {

// Compares with a tolerance, since rotations in floating point rarely give exact values.
void ExpectNear(const engine::Vector3& a, const engine::Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}

class Transforms : public ::testing::Test {
protected:
    void SetUp() override {
        engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Test/Start");
    }
    engine::Engine engine_;
};

TEST_F(Transforms, ReparentingKeepsTheWorldPose) {
    auto* parent = engine::GameObject::Create("p");
    parent->transform()->SetLocalPosition({1, 2, 3});
    parent->transform()->SetLocalEulerAngles({0, 90, 0});
    parent->transform()->SetLocalScale({2, 2, 2});
    auto* child = engine::GameObject::Create("c");
    child->transform()->SetPosition({5, 0, 0});
    // The offset from the parent is (4, -2, -3). Undoing the 90 degree yaw gives (3, -2, 4), and
    // dividing by the scale 2 gives a local position of (1.5, -1, 2).
    child->transform()->SetParent(parent->transform());
    ExpectNear(child->transform()->position(), {5, 0, 0});
    ExpectNear(child->transform()->lossyScale(), {1, 1, 1});
    ExpectNear(child->transform()->localScale(), {0.5f, 0.5f, 0.5f});
    child->transform()->SetParent(nullptr);
    ExpectNear(child->transform()->position(), {5, 0, 0});
    EXPECT_EQ(child->transform()->parent(), nullptr);
}

TEST_F(Transforms, ReparentWithoutKeepingUsesLocalValues) {
    auto* parent = engine::GameObject::Create("p");
    parent->transform()->SetLocalPosition({1, 0, 0});
    auto* child = engine::GameObject::Create("c");
    child->transform()->SetLocalPosition({1, 0, 0});
    // Passing false keeps the local values, so the child moves in the world: 1 from the parent
    // plus its own 1 gives x = 2.
    child->transform()->SetParent(parent->transform(), false);
    ExpectNear(child->transform()->position(), {2, 0, 0});
}

TEST_F(Transforms, YawOfNinetyDegreesTurnsForwardToRight) {
    auto* go = engine::GameObject::Create("g");
    go->transform()->SetEulerAngles({0, 90, 0});
    ExpectNear(go->transform()->forward(), {1, 0, 0});
    ExpectNear(go->transform()->eulerAngles(), {0, 90, 0});
}

TEST_F(Transforms, AnObjectCannotBecomeItsOwnAncestorsChild) {
    auto* a = engine::GameObject::Create("a");
    auto* b = engine::GameObject::Create("b");
    b->transform()->SetParent(a->transform());
    // This would close the loop a, b, a. The call must leave a without a parent.
    a->transform()->SetParent(b->transform());
    EXPECT_EQ(a->transform()->parent(), nullptr);
}

}  // namespace
