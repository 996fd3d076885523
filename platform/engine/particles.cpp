/*
 * Ages, moves and emits particles once per frame in the late step. Simulate first drops the dead
 * and moves the survivors, then turns the emission rate into a whole number of births for Emit,
 * which cuts it to the room left. Everything stays in simulation space; SimulationToWorld gives
 * the matrix out of it.
 */
#include "engine/particles.h"

#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace engine {

void ParticleSystem::OnCreate() {
    if (main.playOnAwake) playing_ = true;
}

void ParticleSystem::OnLateUpdate() { Simulate(Time::deltaTime()); }

float ParticleSystem::Random01() {
    // xorshift32: deterministic per system, no allocation, good enough for spread.
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    // The top 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
    return static_cast<float>(seed_ >> 8) / static_cast<float>(1u << 24);
}

void ParticleSystem::Emit(int count) {
    const int room = std::max(0, main.maxParticles - particleCount());
    count = std::min(count, room);
    if (count <= 0) return;
    // Reserving the full capacity up front keeps the loop below from reallocating.
    particles_.reserve(static_cast<size_t>(std::max(main.maxParticles, 0)));
    const float dirLength = glm::length(shape.direction);
    // A zero direction cannot be normalised, so it falls back to +Z.
    const Vector3 dir = dirLength > 0 ? shape.direction / dirLength : Vector3(0, 0, 1);
    for (int i = 0; i < count; ++i) {
        Particle p;
        p.position = shape.position;
        if (shape.radius > 0) {
            const Vector3 offset(Random01() * 2 - 1, Random01() * 2 - 1, Random01() * 2 - 1);
            p.position += offset * shape.radius;
        }
        p.velocity = dir * main.startSpeed;
        p.startLifetime = main.startLifetime;
        p.remainingLifetime = main.startLifetime;
        p.startSize = main.startSize;
        p.startColor = main.startColor;
        particles_.push_back(p);
    }
}

int ParticleSystem::GetParticles(std::vector<Particle>& out) const {
    out.assign(particles_.begin(), particles_.end());
    return particleCount();
}

void ParticleSystem::SetParticles(std::span<const Particle> in, int count) {
    count = std::clamp(count, 0, std::min(static_cast<int>(in.size()), std::max(main.maxParticles, 0)));
    particles_.assign(in.begin(), in.begin() + count);
}

Transform* ParticleSystem::SimulationTransform() const {
    switch (main.simulationSpace) {
        case ParticleSystemSimulationSpace::World: return nullptr;
        case ParticleSystemSimulationSpace::Custom:
            // The reference reads as null once its object is freed; the system's own transform
            // then takes over.
            if (GameObject* go = main.customSimulationSpace.get()) return go->transform();
            return transform();
        case ParticleSystemSimulationSpace::Local: break;
    }
    return transform();
}

Matrix4 ParticleSystem::SimulationToWorld() const {
    const Transform* t = SimulationTransform();
    return t ? t->localToWorldMatrix() : Matrix4(1.0f);
}

void ParticleSystem::Simulate(float dt) {
    size_t kept = 0;
    for (size_t i = 0; i < particles_.size(); ++i) {
        Particle& p = particles_[i];
        p.remainingLifetime -= dt;
        if (p.remainingLifetime <= 0) continue;
        p.position += p.velocity * dt;
        // Survivors slide down over the dead, keeping their order: if the second of three dies,
        // the third moves to index 1.
        if (kept != i) particles_[kept] = p;
        ++kept;
    }
    particles_.resize(kept);
    if (playing_ && emission.enabled && emission.rateOverTime > 0 && dt > 0) {
        // Fractions carry over: at 10 per second and 0.016 s frames each step adds 0.16, so the
        // seventh reaches 1.12, emits one and keeps 0.12. Births that find no room are dropped,
        // not saved up.
        emitCarry_ += emission.rateOverTime * dt;
        const float whole = std::floor(emitCarry_);
        emitCarry_ -= whole;
        Emit(static_cast<int>(whole));
    }
}

}  // namespace engine
