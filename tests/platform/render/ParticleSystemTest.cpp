/*
 * Checks the particle system with random start values, over longer runs and as something drawn. A
 * helper builds a spark fountain from a seed, and the first test compares whole particle lists to
 * show that the seed alone decides the outcome, not how the time is divided. The second follows
 * the particle cap and the end of a one-shot system. The last lets engine frames advance a playing
 * system and counts the geometry made from it.
 */
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderSystem.h"

#include "RenderTestScene.h"

#include <gtest/gtest.h>

using namespace ob;

namespace {

// Lifetime, speed, size and colour are given as ranges and the directions come from a sphere, so
// nearly every property depends on the random sequence. That gives the seed comparison something
// to catch.
ParticleSystem* MakeSparks(uint32_t seed) {
    GameObject* go = GameObject::Create("Sparks");
    go->GetTransform()->SetPosition({1, 2, 3});
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->main.playOnAwake = false;
    ps->main.startLifetime = {0.5f, 1.5f};
    ps->main.startSpeed = {2.0f, 6.0f};
    ps->main.startSize = {0.1f, 0.3f};
    ps->main.startColor = {Color{1, 0.5f, 0, 1}, Color{1, 1, 0, 1}};
    ps->main.gravityModifier = 1.0f;
    ps->main.simulationSpace = ParticleSimulationSpace::World;
    ps->emission.rateOverTime = 40.0f;
    ps->emission.bursts = {{0.0f, 10}};
    ps->shape.shapeType = ParticleShape::Sphere;
    ps->shape.radius = 0.2f;
    ps->randomSeed = seed;
    return ps;
}

void ExpectSame(const std::vector<Particle>& a, const std::vector<Particle>& b) {
    // The assert ends this helper before the loop can read past a shorter list. Values are
    // compared exactly, with no tolerance, because a replay has to be identical and not merely
    // close.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].position, b[i].position) << i;
        EXPECT_EQ(a[i].velocity, b[i].velocity) << i;
        EXPECT_EQ(a[i].remainingLifetime, b[i].remainingLifetime) << i;
        EXPECT_EQ(a[i].startColor, b[i].startColor) << i;
    }
}

TEST(ParticleSystemTest, SameSeedSameParticlesHoweverTheTimeIsSplit) {
    Engine engine;
    ParticleSystem* a = MakeSparks(7);
    ParticleSystem* b = MakeSparks(7);
    ParticleSystem* c = MakeSparks(8);
    a->Simulate(1.5f);
    b->Simulate(0.5f);
    // The false means carry on without a restart. 0.5 + 0.25 + 0.75 makes the same 1.5 s that a
    // runs in one go; the first call restarts, so both begin at zero.
    b->Simulate(0.25f, false);
    b->Simulate(0.75f, false);
    c->Simulate(1.5f);
    // 40 a second with lifetimes from 0.5 to 1.5 s settles at about 40 live sparks, as the opening
    // burst has died by now. The bound makes sure the comparison is not between two nearly empty
    // lists.
    ASSERT_GT(a->ParticleCount(), 30);
    ExpectSame(a->GetParticles(), b->GetParticles());
    ASSERT_GT(c->ParticleCount(), 0);
    EXPECT_NE(a->GetParticles()[0].velocity, c->GetParticles()[0].velocity);
    // A restart replays the seed from its start.
    std::vector<Particle> first = a->GetParticles();
    a->Simulate(1.5f);
    ExpectSame(first, a->GetParticles());
    // Gravity pulls the sparks down on the whole.
    float meanVy = 0.0f;
    // Start directions spread over a sphere largely cancel out in the mean, so a clearly negative
    // value has to come from gravity.
    for (const Particle& p : first) {
        meanVy += p.velocity.y / static_cast<float>(first.size());
    }
    EXPECT_LT(meanVy, -1.0f);
}

TEST(ParticleSystemTest, EmitCapsAndStopsAsTold) {
    Engine engine;
    ParticleSystem* ps = MakeSparks(1);
    ps->main.maxParticles = 25;
    ps->Emit(10);
    EXPECT_EQ(ps->ParticleCount(), 10);
    // The cap of 25 cuts the request short: of these 100 just 15 find room.
    ps->Emit(100);
    EXPECT_EQ(ps->ParticleCount(), 25);
    ps->Clear();
    EXPECT_EQ(ps->ParticleCount(), 0);

    // A one-shot system ends once its cycle and its particles are over.
    ps->main.loop = false;
    ps->main.duration = 0.5f;
    ps->main.startLifetime = 0.25f;
    ps->Simulate(0.4f);
    EXPECT_TRUE(ps->IsEmitting());
    // The clock is now at 0.6, past the cycle's end at 0.5, so nothing new is born. Sparks born
    // after 0.35 are still within their 0.25 s and keep the system alive; the last of them is gone
    // by 0.75, before the next check at 0.9.
    ps->Simulate(0.2f, false);
    EXPECT_FALSE(ps->IsEmitting());
    EXPECT_GT(ps->ParticleCount(), 0);
    ps->Simulate(0.3f, false);
    EXPECT_EQ(ps->ParticleCount(), 0);
    EXPECT_TRUE(ps->IsStopped());

    ps->main.loop = true;
    ps->Play();
    ps->Stop(ParticleStopBehavior::StopEmittingAndClear);
    EXPECT_TRUE(ps->IsStopped());
    EXPECT_EQ(ps->ParticleCount(), 0);
}

TEST(ParticleSystemTest, PlayingSystemsAdvanceWithTheFramesAndDrawAsBillboards) {
    Engine engine;
    auto* render = engine.AddModule(std::make_unique<RenderSystem>());
    test::AddCamera({1, 2, -10}, {1, 2, 3});
    ParticleSystem* ps = MakeSparks(3);
    ps->main.gravityModifier = 0.0f;
    ps->SetSharedMaterial(std::make_shared<Material>("Particles/Additive"));
    ps->Play();
    engine.Tick(0.1);
    int afterOne = ps->ParticleCount();
    // The burst brings 10 at time zero and each tick of 0.1 s adds about 4. No spark lives less
    // than 0.5 s, so the count can only rise over these two frames.
    EXPECT_GE(afterOne, 10);
    engine.Tick(0.1);
    EXPECT_GT(ps->ParticleCount(), afterOne);
    EXPECT_TRUE(ps->IsVisible());
    ProceduralGeometry quads;
    ASSERT_TRUE(ps->BuildGeometry({1, 2, -10}, {0, 0, 1}, quads));
    // Each particle becomes one quad: 4 corners and two triangles of 3 indices.
    EXPECT_EQ(quads.vertices.size(), 4u * static_cast<size_t>(ps->ParticleCount()));
    EXPECT_EQ(quads.indices.size(), 6u * static_cast<size_t>(ps->ParticleCount()));
    ps->Pause();
    int paused = ps->ParticleCount();
    engine.Tick(0.1);
    EXPECT_EQ(ps->ParticleCount(), paused);
    // Pausing freezes the particles but does not hide them, so the system still counts as a
    // visible renderer.
    EXPECT_EQ(render->LastFrameStats().visibleRenderers, 1);
}

} // namespace
