#include "content/particle_path.h"

#include "ar/xr_player_source_manager.h"

#include "engine/engine.h"
#include "engine/particles.h"

#include <algorithm>
#include <cmath>

namespace Halvane {

using engine::Vector3;

void ParticlePath::OnCreate() {
    if (!PS || Waypoints.size() < 2) {
        IsApprove = false;
        IsPath = false;
        return;
    }
    MakeBezierPoints();
    _oldSpeed = Speed;
    SetStartLifetime(IsBezier ? BezierPoints.size() : Waypoints.size());
    PS->main.simulationSpace = engine::ParticleSystemSimulationSpace::Custom;
    PS->main.customSimulationSpace = gameObject();
    transform()->SetLocalRotation(engine::IdentityRotation());
    cameraWaitTick = 0;
}

void ParticlePath::MakeBezierPoints() {
    path = Waypoints;
    vector3s = PathControlPointGenerator(path);
    BezierPoints.clear();
    const int n = static_cast<int>(Waypoints.size()) * BezierSmoothSens;
    BezierPoints.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 1; i <= n; ++i)
        BezierPoints.push_back(Interp(vector3s, static_cast<float>(i) / static_cast<float>(n)));
}

void ParticlePath::SetStartLifetime(size_t count) {
    if (PS) PS->main.startLifetime = Speed * static_cast<float>(count);
}

void ParticlePath::ChangeSegmentToLine() {
    IsBezier = false;
    SetStartLifetime(Waypoints.size());
}

void ParticlePath::ChangeSegmentToBezier() {
    IsBezier = true;
    SetStartLifetime(BezierPoints.size());
}

void ParticlePath::OnUpdate() {
    if (!IsApprove || !IsPath) return;
    if (IsBezier) {
        MoveParticles(BezierPoints);
        if (IsCameraFollow) MoveBezierCamera();
    } else {
        MoveParticles(Waypoints);
        if (IsCameraFollow) MoveLineCamera();
    }
}

std::vector<Vector3> ParticlePath::PathControlPointGenerator(std::span<const Vector3> p) {
    const size_t n = p.size();
    if (n < 2) return {p.begin(), p.end()};
    std::vector<Vector3> v(n + 2);
    std::copy(p.begin(), p.end(), v.begin() + 1);
    v[0] = v[1] + (v[1] - v[2]);
    v[n + 1] = v[n] + (v[n] - v[n - 1]);
    if (v[1] == v[n]) {
        // A closed path: wrap the ends so that the curve joins smoothly.
        v[0] = v[n - 1];
        v[n + 1] = v[2];
    }
    return v;
}

namespace {
// floor(x) as a section index within lo..hi; a value beyond the range of int (a huge or
// infinite position on the path) or not a number takes the nearer end (lo for NaN).
int SectionIndex(float x, int lo, int hi) {
    const float f = std::floor(x);
    if (!(f >= static_cast<float>(lo))) return lo;
    if (f >= static_cast<float>(hi)) return hi;
    return static_cast<int>(f);
}
}  // namespace

Vector3 ParticlePath::Interp(std::span<const Vector3> pts, float t) {
    const int sections = static_cast<int>(pts.size()) - 3;
    if (sections < 1) return pts.empty() ? Vector3(0) : pts[pts.size() / 2];
    // Before 0 and past 1 the end sections go on (u outside 0..1): extrapolation, never an
    // index outside the points.
    const int k = SectionIndex(t * static_cast<float>(sections), 0, sections - 1);
    const float u = t * static_cast<float>(sections) - static_cast<float>(k);
    const Vector3 a = pts[k], b = pts[k + 1], c = pts[k + 2], d = pts[k + 3];
    return 0.5f * ((-a + 3.f * b - 3.f * c + d) * (u * u * u) + (2.f * a - 5.f * b + 4.f * c - d) * (u * u) +
                   (c - a) * u + 2.f * b);
}

Vector3 ParticlePath::LineInterp(std::span<const Vector3> pts, float t) const {
    // The result is in the points' space (this object's), as the curve's is. Before the
    // first point the line comes from this object's own position, which in that space is
    // the origin: the caller that brings the result into the world does so once.
    const Vector3 origin(0);
    const int sections = static_cast<int>(pts.size()) - 1;
    if (sections < 1) return pts.empty() ? origin : pts[0];
    const int k = SectionIndex(t * static_cast<float>(sections), -1, sections - 1);
    const Vector3 start = k < 0 ? origin : pts[static_cast<size_t>(k)];
    const Vector3 end = pts[static_cast<size_t>(k + 1)];
    const float u = std::clamp(t * static_cast<float>(sections) - static_cast<float>(k), 0.f, 1.f);
    return start + (end - start) * u;
}

void ParticlePath::MoveParticles(std::span<const Vector3> points) {
    if (!PS) return;
    std::span<engine::Particle> particles = PS->ParticleBuffer();
    const int count = static_cast<int>(points.size());
    if (Speed != _oldSpeed) {
        _oldSpeed = Speed;
        SetStartLifetime(points.size());
    }
    // Without a positive speed (or with a flat scale) there is no segment velocity to give:
    // the particles keep theirs.
    if (!(Speed > 0) || transform()->localScale().x == 0) return;
    const float scale = (1.f / Speed) * (1.f / transform()->localScale().x);
    const float fcount = static_cast<float>(count);
    for (engine::Particle& p : particles) {
        const float age = (p.startLifetime - p.remainingLifetime) / p.startLifetime;
        const float fk = std::floor(age * fcount);
        // A non-finite age (a zero start lifetime) ends the particle, as any index outside.
        if (!(fk >= 0 && fk < fcount - 1)) {
            p.remainingLifetime = 0;
            continue;
        }
        const size_t k = static_cast<size_t>(fk);
        p.velocity = (points[k + 1] - points[k]) * scale;
    }
}

template <class F>
void ParticlePath::MoveCamera(std::span<const Vector3> pts, F&& at) {
    if (cameraWaitTick < CameraWaitTime) {
        cameraWaitTick += engine::Time::deltaTime();
        return;
    }
    // The flight takes CameraSpeed seconds: without a positive time there is no flight to
    // make (a zero would send the camera to an infinite point), and it stays where it is.
    if (!(CameraSpeed > 0)) return;
    cameraMoveTick += engine::Time::deltaTime() / CameraSpeed;
    if (engine::Transform* camera = XRPlayerSourceManager::MainCameraTransform()) {
        // The path's points are in this object's space; the camera flies in the world.
        camera->SetPosition(transform()->TransformPoint(at(pts, cameraMoveTick)));
        const Vector3 ahead = transform()->TransformPoint(at(pts, cameraMoveTick + 0.03f)) - camera->position();
        if (glm::dot(ahead, ahead) > 0) camera->SetRotation(glm::quatLookAtLH(glm::normalize(ahead), Vector3(0, 1, 0)));
    }
    if (cameraMoveTick > 1) cameraMoveTick = 0;
}

void ParticlePath::MoveLineCamera() {
    MoveCamera(path, [this](std::span<const Vector3> pts, float t) { return LineInterp(pts, t); });
}

void ParticlePath::MoveBezierCamera() {
    MoveCamera(vector3s, [](std::span<const Vector3> pts, float t) { return Interp(pts, t); });
}

}  // namespace Halvane
