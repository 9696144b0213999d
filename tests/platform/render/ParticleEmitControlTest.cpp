/*
 * Checks how particles are born, aged and ended when the code emits them by hand. The tests share
 * a helper that builds a system with no spread, no speed and no emission of its own, so counts,
 * positions and velocities can be stated exactly. Each test then turns on one feature, emits a few
 * particles and reads them back. Where frames matter, a render system is added, as the engine's
 * tick advances the particles through it.
 */
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderSystem.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ob;

namespace {

// A system whose particles start still, on a point, and live for `lifetime` seconds.
ParticleSystem* StillPoint(const char* name, float lifetime = 10.0f, Transform* parent = nullptr) {
    // The parent is optional: with none the object is created by name alone, and the child tests
    // pass a transform to build a chain.
    GameObject* go = parent != nullptr ? GameObject::Create(name, parent) : GameObject::Create(name);
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->main.playOnAwake = false;
    ps->main.startLifetime = lifetime;
    ps->main.startSpeed = 0.0f;
    ps->main.simulationSpace = ParticleSimulationSpace::World;
    // With automatic emission off, the particles present are those a test emits, so index 0 is
    // sure to be the first of them.
    ps->emission.enabled = false;
    ps->shape.shapeType = ParticleShape::Box;
    // A box of size zero leaves a single point to draw from, and world space keeps particles in
    // place when the emitter moves afterwards.
    ps->shape.boxSize = Vector3(0.0f);
    // Adding the component woke it with the defaults, playing.
    ps->Stop(ParticleStopBehavior::StopEmittingAndClear);
    return ps;
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(ParticleEmitControlTest, SimulationSpeedScalesAdvanceSimulateAndTheFrames) {
    Engine engine;
    engine.AddModule(std::make_unique<RenderSystem>());
    ParticleSystem* ps = StillPoint("Slow");
    ps->main.simulationSpeed = 0.5f;
    ps->Emit(1);
    ps->Advance(1.0f);
    // One second at half speed takes 0.5 from a lifetime of 10. The tick of 0.05 below then takes
    // 0.025 more, which gives 9.475.
    EXPECT_NEAR(ps->GetParticles()[0].remainingLifetime, 9.5f, 1e-5f);
    // The render system's frame advance goes through the same factor.
    engine.Tick(0.05);
    EXPECT_NEAR(ps->GetParticles()[0].remainingLifetime, 9.475f, 1e-4f);
    ps->main.simulationSpeed = 2.0f;
    ps->fixedStep = 0.25f;
    ps->Simulate(1.0f);
    // Simulate restarts by default, so the clock reads 1.0 times the speed of 2 and does not carry
    // on from the time before. The restart also drops the old particle, so a new one is emitted
    // below.
    EXPECT_NEAR(ps->GetTime(), 2.0f, 1e-4f);
    ps->main.simulationSpeed = 0.0f;
    ps->Emit(1);
    const float frozen = ps->GetParticles()[0].remainingLifetime;
    ps->Advance(1.0f);
    EXPECT_EQ(ps->GetParticles()[0].remainingLifetime, frozen);
}

TEST(ParticleEmitControlTest, ShapePoseMovesTurnsAndScalesTheDrawnPoint) {
    Engine engine;
    ParticleSystem* ps = StillPoint("Posed");
    ps->GetTransform()->SetPosition({10.0f, 0.0f, 0.0f});
    ps->main.startSpeed = 2.0f;
    ps->shape.shapeType = ParticleShape::Cone;
    // Angle and radius of zero take all chance out of the cone, so both position and direction can
    // be compared with exact values.
    ps->shape.angle = 0.0f;
    ps->shape.radius = 0.0f;
    ps->shape.position = {0.0f, 1.0f, 2.0f};
    // The cone fires along +z; turned -90 degrees about x it fires up.
    ps->shape.rotation = {-90.0f, 0.0f, 0.0f};
    ps->Emit(1);
    // The emitter's (10,0,0) and the shape's (0,1,2) add up. The start speed of 2 goes fully into
    // y once the shape's turn has sent +z up.
    ExpectNear(ps->GetParticles()[0].position, {10.0f, 1.0f, 2.0f});
    ExpectNear(ps->GetParticles()[0].velocity, {0.0f, 2.0f, 0.0f});
    // The scale stretches the drawn offset inside the shape; the direction stays a unit.
    ps->Clear();
    ps->shape.shapeType = ParticleShape::Box;
    ps->shape.boxSize = Vector3(1.0f);
    ps->shape.rotation = Vector3(0.0f);
    ps->shape.position = Vector3(0.0f);
    // The unit box gives offsets from -0.5 to 0.5. A scale of 4 widens z to the range -2 to 2, and
    // the zeros flatten x and y onto the emitter.
    ps->shape.scale = {0.0f, 0.0f, 4.0f};
    ps->Emit(20);
    float longest = 0.0f;
    for (const Particle& p : ps->GetParticles()) {
        EXPECT_NEAR(p.position.x, 10.0f, 1e-5f);
        EXPECT_NEAR(p.position.y, 0.0f, 1e-5f);
        EXPECT_LE(std::fabs(p.position.z), 2.0f + 1e-5f);
        longest = std::max(longest, std::fabs(p.position.z));
    }
    // Without the scale no offset could pass 0.5, so one longer draw among the 20 proves that it
    // was applied.
    EXPECT_GT(longest, 0.5f);
}

TEST(ParticleEmitControlTest, InheritedVelocityIsTakenAtBirthOnly) {
    Engine engine;
    ParticleSystem* ps = StillPoint("Inherit");
    ps->main.emitterVelocityMode = ParticleEmitterVelocityMode::Custom;
    ps->main.emitterVelocity = {10.0f, 0.0f, 0.0f};
    ps->Emit(1);
    // Off: nothing is inherited.
    ExpectNear(ps->GetParticles()[0].velocity, Vector3(0.0f));
    ps->Clear();
    ps->inheritVelocity.enabled = true;
    ps->inheritVelocity.multiplier = 0.5f;
    ps->Emit(1);
    // Half of the emitter's 10 is inherited, on top of a start speed of zero. Changing the
    // emitter's velocity afterwards must leave a particle already in flight alone.
    ExpectNear(ps->GetParticles()[0].velocity, {5.0f, 0.0f, 0.0f});
    ps->main.emitterVelocity = {0.0f, 0.0f, -8.0f};
    ps->Advance(0.05f);
    ExpectNear(ps->GetParticles()[0].velocity, {5.0f, 0.0f, 0.0f});

    // The transform's own movement in Transform mode.
    ParticleSystem* moving = StillPoint("Moving");
    moving->inheritVelocity.enabled = true;
    moving->main.loop = true;
    moving->Play();
    // The first advance gives the system a starting position to measure from. The emitter then
    // moves 1 unit before a second step of 0.05 s, which makes 1 / 0.05 = 20 along z.
    moving->Advance(0.05f);
    moving->GetTransform()->SetPosition({0.0f, 0.0f, 1.0f});
    moving->Advance(0.05f);
    moving->Emit(1);
    ExpectNear(moving->GetParticles()[0].velocity, {0.0f, 0.0f, 20.0f}, 1e-3f);
}

TEST(ParticleEmitControlTest, EmitParamsPlaceAndColourEachParticle) {
    Engine engine;
    ParticleSystem* ps = StillPoint("Params");
    ps->GetTransform()->SetPosition({100.0f, 0.0f, 0.0f});
    ps->main.startColor = Color{1.0f, 0.0f, 0.0f, 0.5f};
    ps->shape.position = {0.0f, 3.0f, 0.0f};
    ParticleSystem::EmitParams params;
    params.position = Vector3{1.0f, 2.0f, 3.0f};
    ps->Emit(params, 2);
    ASSERT_EQ(ps->ParticleCount(), 2);
    // A position given in the parameters is taken as the final place: neither the emitter's 100 in
    // x nor the shape's 3 in y is added. The colour was not given, so it comes from the main
    // settings.
    ExpectNear(ps->GetParticles()[1].position, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(ps->GetParticles()[1].startColor, (Color{1.0f, 0.0f, 0.0f, 0.5f}));
    params.applyShapeToPosition = true;
    params.startColor = Color{0.0f, 1.0f, 0.0f, 1.0f};
    ps->Emit(params, 1);
    // With the shape applied, its offset of 3 is added to the given y of 2. The emitter's own
    // position still stays out.
    ExpectNear(ps->GetParticles()[2].position, {1.0f, 5.0f, 3.0f});
    EXPECT_EQ(ps->GetParticles()[2].startColor, (Color{0.0f, 1.0f, 0.0f, 1.0f}));
    // Without a position the shape's point in the world, as before.
    ps->Emit(ParticleSystem::EmitParams{}, 1);
    ExpectNear(ps->GetParticles()[3].position, {100.0f, 3.0f, 0.0f});
}

TEST(ParticleEmitControlTest, StopActionRunsOnceTheLastParticleDied) {
    Engine engine;
    engine.AddModule(std::make_unique<RenderSystem>());
    ParticleSystem* off = StillPoint("Off", 0.2f);
    off->main.stopAction = ParticleStopAction::Disable;
    ParticleSystem* gone = StillPoint("Gone", 0.2f);
    gone->main.stopAction = ParticleStopAction::Destroy;
    ParticleSystem* kept = StillPoint("Kept", 0.2f);
    // The Ref turns false once the object is destroyed. The plain pointer gone cannot tell, so it
    // must not be used after the ticks below.
    Ref<GameObject> goneObject = gone->GetGameObject();
    for (ParticleSystem* ps : {off, gone, kept}) {
        ps->main.loop = false;
        ps->main.duration = 0.05f;
        ps->Play();
        ps->Emit(3);
    }
    // After 0.1 s the cycle of 0.05 s is over, but the particles still have half of their 0.2 s
    // left. The end of the cycle alone must not set off the action.
    engine.Tick(0.1);
    // Still emitting or with live particles: nothing yet.
    EXPECT_TRUE(off->GetGameObject()->ActiveSelf());
    EXPECT_TRUE(goneObject);
    for (int i = 0; i < 5; ++i) {
        engine.Tick(0.1);
    }
    EXPECT_FALSE(off->GetGameObject()->ActiveSelf());
    EXPECT_FALSE(goneObject);
    // The default action leaves the object active, though its system has stopped just like the
    // others.
    EXPECT_TRUE(kept->GetGameObject()->ActiveSelf());
    EXPECT_TRUE(kept->IsStopped());
}

TEST(ParticleEmitControlTest, ChildSystemsPlayStopAndClearWithTheRootOrWithout) {
    Engine engine;
    ParticleSystem* root = StillPoint("Root");
    ParticleSystem* child = StillPoint("Child", 10.0f, root->GetTransform());
    ParticleSystem* grandchild = StillPoint("Grandchild", 10.0f, child->GetTransform());
    grandchild->GetGameObject()->SetActive(false);
    // Inactive objects are included, and a parent comes before its children. That is how Play and
    // Stop called on the root reach the switched-off grandchild.
    EXPECT_EQ(root->SystemsWithChildren(), (std::vector<ParticleSystem*>{root, child, grandchild}));
    root->Play(false);
    EXPECT_TRUE(root->IsPlaying());
    EXPECT_FALSE(child->IsPlaying());
    root->Play(true);
    EXPECT_TRUE(child->IsPlaying());
    EXPECT_TRUE(grandchild->IsPlaying());
    for (ParticleSystem* ps : {root, child, grandchild}) {
        ps->Emit(2);
    }
    // Passing false confines the call to the root, so the child keeps its two particles until the
    // Stop with children removes them all.
    root->Clear(false);
    EXPECT_EQ(root->ParticleCount(), 0);
    EXPECT_EQ(child->ParticleCount(), 2);
    root->Stop(true, ParticleStopBehavior::StopEmittingAndClear);
    for (ParticleSystem* ps : {root, child, grandchild}) {
        EXPECT_EQ(ps->ParticleCount(), 0);
        EXPECT_TRUE(ps->IsStopped());
    }
}

} // namespace
