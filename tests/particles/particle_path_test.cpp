#include "content/particle_path.h"

#include "support/engine_fixture.h"

#include "engine/camera.h"
#include "engine/particles.h"

#include <cmath>
#include <limits>

namespace {

using engine::Vector3;
using Halvane::ParticlePath;

class ParticlePathTest : public testsupport::EngineTest {
protected:
    // A path object with a particle system that emits nothing by itself.
    ParticlePath* Path(std::vector<Vector3> waypoints, bool withSystem = true, Vector3 scale = {1, 1, 1}) {
        auto* go = engine::GameObject::Create("Path");
        go->SetActive(false);
        go->transform()->SetLocalScale(scale);
        go->transform()->SetLocalEulerAngles({0, 40, 0});
        auto* path = go->AddComponent<ParticlePath>();
        if (withSystem) {
            ps_ = go->AddComponent<engine::ParticleSystem>();
            ps_->emission.enabled = false;
            path->PS = ps_;
        }
        path->Waypoints = std::move(waypoints);
        go->SetActive(true);
        return path;
    }
    // One particle of the given age (start lifetime from the system's settings).
    void ParticleOfAge(float age) {
        ps_->Emit(1);
        ps_->ParticleBuffer().back().remainingLifetime -= age;
    }
    engine::ParticleSystem* ps_ = nullptr;
};

const std::vector<Vector3> kCorner = {{0, 0, 0}, {0, 0, 2}, {2, 0, 2}};

TEST_F(ParticlePathTest, ParticlesRunEachSegmentInItsPeriodAndDieAtTheLastPoint) {
    auto* path = Path(kCorner);
    EXPECT_EQ(ps_->main.startLifetime, 6.0f) << "Speed 2 x 3 waypoints";
    EXPECT_EQ(ps_->main.simulationSpace, engine::ParticleSystemSimulationSpace::Custom);
    EXPECT_EQ(ps_->SimulationTransform(), path->transform());
    EXPECT_EQ(path->transform()->localRotation(), engine::IdentityRotation());
    for (float age : {1.0f, 3.0f, 4.0f}) ParticleOfAge(age);
    path->MoveParticles(path->Waypoints);
    auto buffer = ps_->ParticleBuffer();
    EXPECT_EQ(buffer[0].velocity, Vector3(0, 0, 1));
    EXPECT_EQ(buffer[1].velocity, Vector3(1, 0, 0));
    EXPECT_EQ(buffer[2].remainingLifetime, 0.0f);
    clock_.Step();
    EXPECT_EQ(ps_->particleCount(), 2);
}

TEST_F(ParticlePathTest, ALocalScaleOfTwoHalvesEveryVelocity) {
    auto* path = Path(kCorner, true, {2, 1, 1});
    ParticleOfAge(1.0f);
    path->MoveParticles(path->Waypoints);
    EXPECT_EQ(ps_->ParticleBuffer()[0].velocity, Vector3(0, 0, 0.5f));
}

TEST_F(ParticlePathTest, ASpeedChangeSetsTheStartLifetimeForNewParticlesOnly) {
    auto* path = Path(kCorner);
    ParticleOfAge(1.0f);
    path->Speed = 1;
    EXPECT_EQ(ps_->main.startLifetime, 6.0f) << "not before the next pass";
    clock_.Step(0.0);
    EXPECT_EQ(ps_->main.startLifetime, 3.0f);
    EXPECT_EQ(ps_->ParticleBuffer()[0].startLifetime, 6.0f);
    EXPECT_EQ(ps_->ParticleBuffer()[0].velocity, Vector3(0, 0, 2)) << "same segment, covered in one second now";
    path->ChangeSegmentToBezier();
    EXPECT_EQ(ps_->main.startLifetime, 1.0f * static_cast<float>(path->BezierPoints.size()));
    path->ChangeSegmentToLine();
    EXPECT_EQ(ps_->main.startLifetime, 3.0f);
}

TEST_F(ParticlePathTest, TheCurveIsSampledThroughTheWaypoints) {
    auto* path = Path(kCorner);
    ASSERT_EQ(path->BezierPoints.size(), 60u);
    ASSERT_EQ(path->vector3s.size(), 5u);
    EXPECT_EQ(path->vector3s[0], Vector3(0, 0, -2)) << "the start extended backwards";
    EXPECT_EQ(path->vector3s[4], Vector3(4, 0, 2));
    EXPECT_EQ(ParticlePath::Interp(path->vector3s, 0), Vector3(0, 0, 0));
    EXPECT_EQ(path->BezierPoints.back(), Vector3(2, 0, 2));
    EXPECT_EQ(ParticlePath::Interp(path->vector3s, 0.5f), Vector3(0, 0, 2));
    EXPECT_EQ(path->LineInterp(path->Waypoints, 0.75f), Vector3(1, 0, 2));
    EXPECT_EQ(path->LineInterp(path->Waypoints, 2.0f), Vector3(2, 0, 2)) << "clamped to the last section";
    // Outside 0..1 the curve extrapolates its end sections.
    const Vector3 before = ParticlePath::Interp(path->vector3s, -0.1f);
    const Vector3 after = ParticlePath::Interp(path->vector3s, 1.1f);
    EXPECT_LT(before.z, 0.f);
    EXPECT_GT(after.x, 2.f);
}

TEST_F(ParticlePathTest, AZeroSpeedLeavesVelocitiesAlone) {
    auto* path = Path(kCorner);
    ParticleOfAge(1.0f);
    ps_->ParticleBuffer()[0].velocity = {0, 1, 0};
    path->Speed = 0;
    path->MoveParticles(path->Waypoints);
    EXPECT_EQ(ps_->ParticleBuffer()[0].velocity, Vector3(0, 1, 0));
    EXPECT_EQ(ps_->main.startLifetime, 0.f);
}

TEST_F(ParticlePathTest, AClosedPathJoinsWithMatchingTangents) {
    const std::vector<Vector3> loop = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}, {0, 0, 0}};
    const auto pts = ParticlePath::PathControlPointGenerator(loop);
    ASSERT_EQ(pts.size(), 7u);
    EXPECT_EQ(pts[0], loop[3]);
    EXPECT_EQ(pts[6], loop[1]);
    const float h = 1e-3f;
    const Vector3 startTangent = (ParticlePath::Interp(pts, h) - ParticlePath::Interp(pts, 0)) / h;
    const Vector3 endTangent = (ParticlePath::Interp(pts, 1) - ParticlePath::Interp(pts, 1 - h)) / h;
    EXPECT_NEAR(glm::length(startTangent - endTangent), 0.f, 0.05f * glm::length(startTangent));
    EXPECT_EQ(ParticlePath::Interp(pts, 1), ParticlePath::Interp(pts, 0));
    // An open path with the same points but the last moved does not join.
    auto open = loop;
    open.back() = {0, 0, 1};
    const auto openPts = ParticlePath::PathControlPointGenerator(open);
    const Vector3 openEnd = (ParticlePath::Interp(openPts, 1) - ParticlePath::Interp(openPts, 1 - h)) / h;
    EXPECT_GT(glm::length(openEnd - startTangent), 1.f);
}

TEST_F(ParticlePathTest, WithoutSystemOrWithFewerThanTwoWaypointsThePathStaysIdle) {
    const struct {
        const char* name;
        std::vector<Vector3> waypoints;
        bool system;
    } cases[] = {{"no system", kCorner, false}, {"no waypoints", {}, true}, {"one waypoint", {{1, 2, 3}}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* path = Path(c.waypoints, c.system);
        EXPECT_FALSE(path->IsApprove);
        EXPECT_FALSE(path->IsPath);
        EXPECT_TRUE(path->BezierPoints.empty());
        clock_.StepFrames(2);
    }
}

TEST_F(ParticlePathTest, TheCameraWaitsThenFliesAlongThePathAndLoops) {
    auto* cameraObject = engine::GameObject::Create("Main Camera");
    cameraObject->AddComponent<engine::Camera>()->isMain = true;
    auto* path = Path(kCorner);
    path->transform()->SetPosition({10, 0, 0});
    path->IsCameraFollow = true;
    path->CameraWaitTime = 0.5f;
    path->CameraSpeed = 1;
    clock_.Step(0.25);
    clock_.Step(0.25);
    EXPECT_EQ(path->cameraMoveTick, 0.f) << "still waiting";
    for (int i = 0; i < 3; ++i) clock_.Step(0.25);
    EXPECT_FLOAT_EQ(path->cameraMoveTick, 0.75f);
    // Along the polyline at 0.75: (1, 0, 2) in the path's space, looking along +x.
    const Vector3 at = cameraObject->transform()->position();
    EXPECT_NEAR(glm::length(at - Vector3(11, 0, 2)), 0.f, 1e-4f);
    EXPECT_NEAR(glm::dot(cameraObject->transform()->forward(), Vector3(1, 0, 0)), 1.f, 1e-3f);
    clock_.Step(0.3);
    EXPECT_EQ(path->cameraMoveTick, 0.f) << "past the end, the flight starts over";
}

// The camera flown from a place before the start of the line: it comes from the path
// object's own position towards the first waypoint, and every point is taken into the world
// once. The path hangs under a turned, offset parent (its own rotation is reset when created).
TEST_F(ParticlePathTest, ACameraBeforeTheLinesStartComesFromThePathObjectsPlace) {
    auto* cameraObject = engine::GameObject::Create("Main Camera");
    cameraObject->AddComponent<engine::Camera>()->isMain = true;
    auto* parent = engine::GameObject::Create("Turned");
    parent->transform()->SetPosition({10, 0, 0});
    parent->transform()->SetEulerAngles({0, 90, 0});  // the path's +z runs along the world's +x
    auto* path = Path({{0, 0, 2}, {0, 0, 4}, {2, 0, 4}});
    path->transform()->SetParent(parent->transform(), false);
    path->transform()->SetLocalPosition({0, 0, 0});
    path->IsCameraFollow = true;
    path->CameraSpeed = 1000;  // the frame hardly moves the camera on
    const struct {
        float offset;
        Vector3 world;
    } cases[] = {
        {-0.5f, {10, 0, 0}},    // the start of the approach: the path object itself
        {-0.25f, {11, 0, 0}},   // half way to the first waypoint
        {-3.0f, {10, 0, 0}},    // long before: it waits at the path object
        {0.25f, {13, 0, 0}},    // on the first segment
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        path->SetCameraPosition(c.offset);
        clock_.Step();
        const Vector3 at = cameraObject->transform()->position();
        EXPECT_NEAR(glm::length(at - c.world), 0.f, 1e-3f) << at.x << ", " << at.y << ", " << at.z;
    }
    // Looking ahead along the line, which runs along the world's +x there.
    EXPECT_NEAR(glm::dot(cameraObject->transform()->forward(), Vector3(1, 0, 0)), 1.f, 1e-3f);
}

// A flight time of zero (or less, or not a number) makes no flight: the camera stays where
// it is, whole, and the position on the path does not run away. The line's ends hold for
// positions at infinity.
TEST_F(ParticlePathTest, WithoutAPositiveFlightTimeTheCameraStays) {
    auto* cameraObject = engine::GameObject::Create("Main Camera");
    cameraObject->AddComponent<engine::Camera>()->isMain = true;
    cameraObject->transform()->SetPosition({1, 2, 3});
    auto* path = Path(kCorner);
    path->IsCameraFollow = true;
    for (float speed : {0.f, -1.f, std::nanf("")}) {
        SCOPED_TRACE(speed);
        path->CameraSpeed = speed;
        path->SetCameraPosition(0.5f);
        clock_.StepFrames(3);
        EXPECT_EQ(path->cameraMoveTick, 0.5f);
        EXPECT_EQ(cameraObject->transform()->position(), Vector3(1, 2, 3));
        const engine::Quaternion q = cameraObject->transform()->rotation();
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    }
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(path->LineInterp(path->Waypoints, inf), Vector3(2, 0, 2));
    EXPECT_EQ(path->LineInterp(path->Waypoints, -inf), Vector3(0, 0, 0));
    const Vector3 far = path->LineInterp(path->Waypoints, 1e30f);
    EXPECT_EQ(far, Vector3(2, 0, 2));
}

}  // namespace
