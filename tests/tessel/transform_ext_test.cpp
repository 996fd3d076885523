#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.h"
#include "tessel/transform_ext.h"

namespace {

using namespace Vistrel::Vasta::Tessel;

TEST(TransformExt, MirrorsZIntoTheEngineConvention) {
    const Transform t{{1, 2, 3}, {0.1f, 0.2f, 0.3f, 0.9f}, {4, 5, 6}};
    const EngineTransform e = TransformExt::ToEngine(t);
    EXPECT_EQ(e.position, glm::vec3(1, 2, -3));
    EXPECT_FLOAT_EQ(e.rotation.x, -0.1f);
    EXPECT_FLOAT_EQ(e.rotation.y, -0.2f);
    EXPECT_FLOAT_EQ(e.rotation.z, 0.3f);
    EXPECT_FLOAT_EQ(e.rotation.w, 0.9f);
    EXPECT_EQ(e.scale, glm::vec3(4, 5, 6));
}

TEST(TransformExt, MirroredRotationTurnsTheMirroredPointTheSameWay) {
    // A quarter turn about y in the file maps +x to -z; in the engine's mirrored frame
    // the converted rotation must map the converted +x to the converted -z, i.e. +z.
    const float h = std::sqrt(0.5f);
    const Transform t{{0, 0, 0}, {0, h, 0, h}, {1, 1, 1}};
    const glm::quat q = TransformExt::ToEngine(t).rotation;
    const glm::vec3 turned = q * glm::vec3(1, 0, 0);
    EXPECT_NEAR(turned.x, 0, 1e-6);
    EXPECT_NEAR(turned.z, 1, 1e-6);
}

TEST(TransformExt, ToLocalAssignsTheConvertedPose) {
    engine::Engine engine;
    engine::SceneManager::Register("Tessel/Start", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("Tessel/Start");
    auto* go = engine::GameObject::Create("annotation");
    TransformExt::ToLocal(Transform{{1, 2, 3}, {0.1f, 0.2f, 0.3f, 0.9f}, {2, 2, 2}}, *go->transform());
    EXPECT_EQ(go->transform()->localPosition(), glm::vec3(1, 2, -3));
    EXPECT_EQ(go->transform()->localRotation(), glm::quat(0.9f, -0.1f, -0.2f, 0.3f));
    EXPECT_EQ(go->transform()->localScale(), glm::vec3(2, 2, 2));
}

}  // namespace
