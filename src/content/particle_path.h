#pragma once
// Particles that flow along a path of waypoints, on the straight polyline through them or
// on a uniform Catmull-Rom curve, and an optional camera flight along the same path.
//
// Set-up (when created): without a particle system or with fewer than two waypoints the
// path stays idle (IsApprove and IsPath false; one waypoint makes no segment). Otherwise
// the curve is sampled (BezierSmoothSens samples per waypoint, the first waypoint itself
// not sampled), the start lifetime becomes Speed x (samples or waypoints), the system
// simulates in this object's space and this object's local rotation is reset.
// Waypoints are in this object's local space; later changes of Waypoints or
// BezierSmoothSens are not picked up.
//
// Per frame (while IsApprove and IsPath): each live particle runs segment k during the
// (k + 1)-th period of Speed seconds of its life, at the velocity that covers the segment in
// Speed seconds divided by the x of this object's local scale, and dies at the start of
// the last point. A change of Speed sets the start lifetime for new particles in the next
// pass; particles alive keep their own. The particles are steered in place in the
// system's buffer (no copy, no allocation).
//
// Camera flight (IsCameraFollow): after CameraWaitTime, the main camera runs the path once
// every CameraSpeed seconds, looking ahead along it; path points are brought into the world
// once, through this object's transform. Without a positive CameraSpeed the camera stays.
#include "engine/math.h"
#include "engine/object.h"

#include <span>
#include <vector>

namespace engine {
class ParticleSystem;
}

namespace Halvane {

class ParticlePath : public engine::Component {
public:
    bool IsBezier = false;
    int BezierSmoothSens = 20;
    float CameraWaitTime = 0;
    float cameraWaitTick = 0;
    std::vector<engine::Vector3> BezierPoints;
    float cameraMoveTick = 0;
    std::vector<engine::Vector3> path;
    std::vector<engine::Vector3> vector3s;
    bool IsCameraFollow = false;
    float CameraSpeed = 10;
    bool IsApprove = true;
    bool IsPath = true;
    std::vector<engine::Vector3> Waypoints;
    engine::Ref<engine::ParticleSystem> PS;
    float Speed = 2;
    float _oldSpeed = 2;

    void ChangeSegmentToLine();
    void ChangeSegmentToBezier();
    void SetCameraPosition(float offset) { cameraMoveTick = offset; }

    // n + 2 control points for n >= 2 path points (the ends extended; a closed path wraps).
    static std::vector<engine::Vector3> PathControlPointGenerator(std::span<const engine::Vector3> path);
    // A point of the uniform Catmull-Rom curve through pts[1] .. pts[length - 2].
    static engine::Vector3 Interp(std::span<const engine::Vector3> pts, float t);
    // A point of the polyline through pts, in their space (this object's); before the first
    // point the line starts at this object's own position, the origin of that space.
    engine::Vector3 LineInterp(std::span<const engine::Vector3> pts, float t) const;

    void MoveParticles(std::span<const engine::Vector3> points);
    void MoveLineCamera();
    void MoveBezierCamera();

    void OnCreate() override;
    void OnUpdate() override;

private:
    void MakeBezierPoints();
    void SetStartLifetime(size_t count);
    template <class F>
    void MoveCamera(std::span<const engine::Vector3> pts, F&& at);
};

}  // namespace Halvane
