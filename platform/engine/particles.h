#pragma once
// Particle systems: emission, a live-particle buffer, and simulation in the engine's frame.
//
// Contract:
//   - Live particles sit in one contiguous buffer, oldest first. ParticleBuffer() hands it
//     out for reading and writing in place (what a per-frame steering pass uses: one read
//     and one write of the whole buffer, no copy); GetParticles / SetParticles copy it out
//     and back for callers that want their own array.
//   - Simulation runs in the late per-frame step (after every OnUpdate, so that steering
//     done in OnUpdate acts in the same frame): each particle's remaining lifetime falls by
//     the frame time; a particle whose remaining lifetime reaches 0 dies (removed, the order
//     of the others kept); the others move by velocity x frame time. Then new particles are
//     emitted: rateOverTime per second (fractions carry over), up to maxParticles.
//   - A new particle gets startLifetime as both start and remaining lifetime, the shape's
//     position (plus a random offset within the shape's radius) as position, and velocity
//     startSpeed along the shape's direction, all in simulation space.
//   - Simulation space: Local (the system's own transform), World, or Custom (the transform
//     of the object given as customSimulationSpace; Local when it is missing). Positions and velocities
//     are in that space; SimulationToWorld() is the matrix that takes them to world space
//     (what a renderer reads along with ParticleBuffer()).
//   - Nothing here allocates per particle; the buffer grows to maxParticles at most.
//   - An inactive or disabled system neither simulates nor emits; Play / Stop / Clear work
//     at any time.
#include "engine/math.h"
#include "engine/object.h"

#include <cstdint>
#include <span>
#include <vector>

namespace engine {

struct Particle {
    Vector3 position{0, 0, 0};
    Vector3 velocity{0, 0, 0};
    float startLifetime = 0;
    float remainingLifetime = 0;
    float startSize = 1;
    Color startColor = Color::White();
};

enum class ParticleSystemSimulationSpace { Local = 0, World = 1, Custom = 2 };

class ParticleSystem : public Component {
public:
    struct MainModule {
        float startLifetime = 5;  // seconds, a constant
        float startSpeed = 0;
        float startSize = 0.05f;
        Color startColor = Color::White();
        int maxParticles = 1000;
        bool playOnAwake = true;
        ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
        Ref<GameObject> customSimulationSpace;  // its transform is the custom space
    };
    struct EmissionModule {
        bool enabled = true;
        float rateOverTime = 10;  // particles per second
    };
    // Where particles are born, in simulation space.
    struct ShapeModule {
        Vector3 position{0, 0, 0};
        float radius = 0;  // random offset within this distance
        Vector3 direction{0, 0, 1};
    };

    MainModule main;
    EmissionModule emission;
    ShapeModule shape;

    void Play() { playing_ = true; }
    // Stops emitting; live particles go on until they die.
    void Stop() { playing_ = false; }
    void Clear() { particles_.clear(); }
    bool isPlaying() const { return playing_; }
    // Emits `count` particles now (bounded by maxParticles).
    void Emit(int count);

    int particleCount() const { return static_cast<int>(particles_.size()); }
    std::span<Particle> ParticleBuffer() { return particles_; }
    std::span<const Particle> ParticleBuffer() const { return particles_; }
    // Copies the live particles into `out` (resized to their count); returns the count.
    int GetParticles(std::vector<Particle>& out) const;
    // Replaces the live particles with the first `count` of `in` (bounded by maxParticles).
    void SetParticles(std::span<const Particle> in, int count);

    // The transform whose space particles live in; null for world space.
    Transform* SimulationTransform() const;
    Matrix4 SimulationToWorld() const;

    // One simulation step of dt seconds (the late per-frame hook calls it with the frame's
    // time; tests may call it directly).
    void Simulate(float dt);

    void OnCreate() override;
    void OnLateUpdate() override;

private:
    float Random01();

    std::vector<Particle> particles_;
    bool playing_ = false;
    float emitCarry_ = 0;
    uint32_t seed_ = 0x9e3779b9u;
};

}  // namespace engine
