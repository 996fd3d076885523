/*
 * Drives particle systems through small time steps and checks the buffer they leave: emission,
 * ageing, movement and retirement, then entries edited outside and written back, then the mapping
 * from simulation space to world. Time advances by the fixture's clock or an explicit Simulate
 * call, so the expected figures can be worked out by hand.
 */
#include "engine/particles.h"

#include "support/engine_fixture.h"

namespace {

using engine::ParticleSystem;
using ParticleSystemTest = testsupport::EngineTest;

TEST_F(ParticleSystemTest, EmitsAtItsRateAgesMovesAndRetiresParticles) {
    auto* go = engine::GameObject::Create("PS");
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->main.startLifetime = 1.0f;
    ps->main.startSpeed = 2.0f;
    ps->emission.rateOverTime = 10;
    ps->shape.position = {1, 0, 0};
    clock_.Step(0.25);  // 2.5 particles due: 2 now, the half carries over
    ASSERT_EQ(ps->particleCount(), 2);
    const engine::Particle p = ps->ParticleBuffer()[0];
    EXPECT_EQ(p.position, engine::Vector3(1, 0, 0));
    EXPECT_EQ(p.velocity, engine::Vector3(0, 0, 2));
    EXPECT_EQ(p.startLifetime, 1.0f);
    // The carried half makes 3 due, so 2 + 3 = 5. A particle does not age in the step that bears
    // it: the first has lived 0.25 s and moved 2 * 0.25 = 0.5.
    clock_.Step(0.25);
    EXPECT_EQ(ps->particleCount(), 5);
    EXPECT_FLOAT_EQ(ps->ParticleBuffer()[0].remainingLifetime, 0.75f);
    EXPECT_FLOAT_EQ(ps->ParticleBuffer()[0].position.z, 0.5f);
    for (int i = 0; i < 3; ++i) clock_.Step(0.25);
    // 12 born in 1.25 s; the first two have lived their second and are gone; the order of
    // the rest (oldest first) is kept.
    EXPECT_EQ(ps->particleCount(), 12 - 2);
    for (size_t i = 1; i < ps->ParticleBuffer().size(); ++i)
        EXPECT_LE(ps->ParticleBuffer()[i - 1].remainingLifetime, ps->ParticleBuffer()[i].remainingLifetime);
    ps->Stop();
    // 1.2 s in all outlasts the 1 s lifetime, so even particles born in the last step before Stop
    // are gone.
    for (int i = 0; i < 4; ++i) clock_.Step(0.3);
    EXPECT_EQ(ps->particleCount(), 0);
}

TEST_F(ParticleSystemTest, ABufferWrittenBackIsWhatSimulates) {
    auto* ps = engine::GameObject::Create("PS")->AddComponent<ParticleSystem>();
    ps->emission.enabled = false;
    ps->main.maxParticles = 3;
    ps->Emit(5);
    EXPECT_EQ(ps->particleCount(), 3) << "bounded by maxParticles";
    std::vector<engine::Particle> copy;
    ASSERT_EQ(ps->GetParticles(copy), 3);
    // No lifetime left means Simulate retires this entry, and copy[1] becomes index 0, moved 1 *
    // 0.5 along x.
    copy[0].remainingLifetime = 0;
    copy[1].velocity = {1, 0, 0};
    ps->SetParticles(copy, 3);
    ps->Simulate(0.5f);
    ASSERT_EQ(ps->particleCount(), 2);
    EXPECT_EQ(ps->ParticleBuffer()[0].position, engine::Vector3(0.5f, 0, 0));
}

TEST_F(ParticleSystemTest, TheSimulationSpaceTellsTheRendererWhereParticlesAre) {
    auto* space = engine::GameObject::Create("Space");
    space->transform()->SetPosition({0, 3, 0});
    auto* ps = engine::GameObject::Create("PS")->AddComponent<ParticleSystem>();
    ps->transform()->SetPosition({5, 0, 0});
    // Asks for the matrix anew on each call, so it follows the space set just before; w = 1 lets
    // the translation count.
    const auto origin = [&] { return engine::Vector3(ps->SimulationToWorld() * engine::Vector4(0, 0, 0, 1)); };
    EXPECT_EQ(origin(), engine::Vector3(5, 0, 0));
    ps->main.simulationSpace = engine::ParticleSystemSimulationSpace::World;
    EXPECT_EQ(origin(), engine::Vector3(0, 0, 0));
    ps->main.simulationSpace = engine::ParticleSystemSimulationSpace::Custom;
    ps->main.customSimulationSpace = space;
    EXPECT_EQ(origin(), engine::Vector3(0, 3, 0));
}

}  // namespace
