/*
 * Checks how wheel contacts are turned into particles. A Tavik_WheelParticles manager, one per
 * scene, builds a particle system from a template and shares it among the emitters of that
 * template, and each emitter converts intensity into whole particles per fixed step, carrying the
 * fraction over as its remainder. The emission tests call Emit and then move the fixed clock by
 * hand instead of ticking the engine, so counts and positions can be worked out on paper. Managers
 * are held in static state, so the fixture forgets them before and after each test.
 */
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/ParticleSystem.h"
#include "support/LogCapture.h"
#include "vehicle/Tavik_WheelParticles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace ob;

namespace {

// A power of two is exact in binary floating point, so a rate of 256 per second owes exactly 4
// particles a step and the remainders do not drift.
constexpr float Dt = 1.0f / 64.0f;
const Quaternion Level = Quat::Identity();
const Vector3 Unit{1.0f};

// A smoke template of `rate` particles per second before the shared multiplier, drawn from a point.
std::shared_ptr<Prefab> Smoke(const char* name, float rate) {
    // With no start speed and no shape, a particle is born exactly at the point Emit chose. The 30
    // second lifetime is far longer than a test's few steps, and the alpha of 0.4 is what the
    // colour test expects to find again.
    auto prefab = std::make_shared<Prefab>(name);
    auto* ps = prefab->Root()->AddComponent<ParticleSystem>();
    ps->main.startLifetime = 30.0f;
    ps->main.startSpeed = 0.0f;
    ps->main.startColor = Color{0.5f, 0.5f, 0.5f, 0.4f};
    ps->emission.rateOverTime = rate;
    ps->shape.enabled = false;
    return prefab;
}

// The engine is a member, so it exists before the constructor body sets the clock and is still
// alive when the destructor body forgets the managers.
struct WheelParticlesTest : ::testing::Test {
    Engine engine;
    WheelParticlesTest() {
        Tavik_WheelParticles::ResetManagers();
        Time::SetFixedDeltaTime(Dt);
        engine.GetClock().fixedTime = 10.0;
    }
    ~WheelParticlesTest() override { Tavik_WheelParticles::ResetManagers(); }
    Tavik_WheelParticles& Manager() { return *Tavik_WheelParticles::GetForScene(engine.Scenes().GetActiveScene()); }
    // The next fixed step.
    void Step(int steps = 1) { engine.GetClock().fixedTime += steps * static_cast<double>(Dt); }
};

TEST_F(WheelParticlesTest, HalfIntensityAt96PerSecondOwesThreeQuartersAStep) {
    auto emitter = Manager().CreateEmitter(Smoke("Smoke", 120.0f));
    ASSERT_NE(emitter, nullptr);
    EXPECT_FLOAT_EQ(emitter->Effect()->emissionRate, 96.0f);
    const ParticleSystem& system = *emitter->Effect()->system;
    // The multiplier is 0.8, so 120 becomes 96 per second, and half intensity owes 96 * 0.5 / 64 =
    // 0.75 a step. The debt runs 0.75, 1.5, 1.25, 1.0, 0.75, 1.5; the whole part is emitted and
    // the fraction is carried to the next step.
    const int counts[] = {0, 1, 1, 1, 0, 1};
    const float remainders[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.75f, 0.5f};
    int total = 0;
    for (int i = 0; i < 6; ++i) {
        emitter->Emit(0.5f, {0.0f, 0.0f, 0.1f * static_cast<float>(i)}, Level, Unit, {6.4f, 0.0f, 0.0f}, {});
        total += counts[i];
        EXPECT_EQ(system.ParticleCount(), total) << "step " << i;
        EXPECT_FLOAT_EQ(emitter->Remainder(), remainders[i]) << "step " << i;
        Step();
    }
    // Nothing at all for no intensity, and nothing owed changes.
    emitter->Emit(0.0f, {0.0f, 0.0f, 0.0f}, Level, Unit, Vector3(0.0f), {});
    EXPECT_FLOAT_EQ(emitter->Remainder(), 0.5f);
}

TEST_F(WheelParticlesTest, ParticlesOfAStepSpreadAlongThePathTheContactTravelled) {
    // 256 per second at intensity 1 owes 4 particles a step (rate 320 × 0.8).
    auto emitter = Manager().CreateEmitter(Smoke("Trail", 320.0f));
    ASSERT_NE(emitter, nullptr);
    const ParticleSystem& system = *emitter->Effect()->system;
    const Vector3 velocity{32.0f, 0.0f, 0.0f};                           // half a metre a step
    emitter->Emit(0.25f, {0.0f, 0.0f, 0.0f}, Level, Unit, velocity, {}); // owes 1: r0 0 -> one particle
    ASSERT_EQ(system.ParticleCount(), 1);
    Step();
    // This call sets the position and time from which the next burst trails, and it leaves a
    // remainder that is not zero, so the spacing below is tested with an offset.
    emitter->Emit(0.6f, {0.5f, 0.0f, 0.0f}, Level, Unit, velocity, {}); // a = 2.4, r0 = 0 -> two, r 0.4
    Step();
    const float r0 = emitter->Remainder();
    ASSERT_NEAR(r0, 0.4f, 1e-5f);
    const Vector3 start{0.5f, 0.0f, 0.0f};
    const Vector3 end{1.0f, 0.0f, 0.0f};
    const float a = 4.0f * 0.6f;
    emitter->Emit(0.6f, end, Level, Unit, velocity, {}); // owes 2.8 -> two
    ASSERT_EQ(system.ParticleCount(), 5);
    for (int i = 0; i < 2; ++i) {
        // Each particle sits where the running debt crosses a whole number. With r0 = 0.4 and a =
        // 2.4 the first falls at 0.6 / 2.4 = 0.25 of the path and the second at 1.6 / 2.4 = 0.667,
        // so x is 0.625 and about 0.833.
        const float along = std::clamp((static_cast<float>(i) + 1.0f - r0) / a, 0.0f, 1.0f);
        const Vector3 expected = start + (end - start) * along;
        // The first three particles belong to the two earlier calls, so this burst starts at index
        // 3.
        EXPECT_NEAR(system.GetParticles()[3 + static_cast<size_t>(i)].position.x, expected.x, 1e-5f) << i;
    }
}

TEST_F(WheelParticlesTest, JumpsAndPausesStartTheBurstAtTheNewPosition) {
    auto emitter = Manager().CreateEmitter(Smoke("Jump", 320.0f));
    const ParticleSystem& system = *emitter->Effect()->system;
    const Vector3 velocity{1.0f, 0.0f, 0.0f};
    struct Case {
        const char* what;
        int stepsLater;
        Vector3 next;
    };
    // Each case breaks one limit of the trail and keeps the other: 100 m is far beyond the allowed
    // 1/64 + 1 m after a single step, while 0.5 m is near enough but comes two steps later, past
    // the limit of 1.5.
    const Case cases[] = {
        {"a respawn far away", 1, {100.0f, 0.0f, 0.0f}},
        {"a pause of two steps", 2, {0.5f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        emitter->Reset();
        Step();
        emitter->Emit(1.0f, {0.0f, 0.0f, 0.0f}, Level, Unit, velocity, {});
        // The system keeps the particles of earlier bursts, so only those from this index on
        // belong to the call under test.
        const size_t before = static_cast<size_t>(system.ParticleCount());
        Step(c.stepsLater);
        emitter->Emit(1.0f, c.next, Level, Unit, velocity, {});
        ASSERT_GT(static_cast<size_t>(system.ParticleCount()), before) << c.what;
        for (size_t i = before; i < static_cast<size_t>(system.ParticleCount()); ++i) {
            EXPECT_NEAR(system.GetParticles()[i].position.x, c.next.x, 1e-5f) << c.what;
        }
    }
    // Within 1.5 steps and |v| dt + 1 m the burst does trail back to the last position.
    Step();
    emitter->Emit(1.0f, {0.0f, 0.0f, 0.0f}, Level, Unit, velocity, {});
    const size_t before = static_cast<size_t>(system.ParticleCount());
    Step();
    emitter->Emit(1.0f, {0.9f, 0.0f, 0.0f}, Level, Unit, velocity, {});
    // The move of 0.9 m is below the limit of about 1.016 m. Four particles are owed with nothing
    // carried over, so the first lies a quarter of the way along, at x = 0.225.
    EXPECT_LT(system.GetParticles()[before].position.x, 0.9f);
}

TEST_F(WheelParticlesTest, NonFiniteInputEmitsNothingAndOwesNothing) {
    auto emitter = Manager().CreateEmitter(Smoke("Finite", 320.0f));
    const ParticleSystem& system = *emitter->Effect()->system;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float intensity;
        Vector3 position;
        Vector3 velocity;
    };
    // Each case spoils a single input, in position, velocity or intensity, so a check missing for
    // any of the three would show.
    const Case cases[] = {
        {1.0f, {nan, 0.0f, 0.0f}, Vector3(0.0f)}, {1.0f, {0.0f, inf, 0.0f}, Vector3(0.0f)},
        {1.0f, Vector3(0.0f), {0.0f, 0.0f, nan}}, {1.0f, Vector3(0.0f), {-inf, 0.0f, 0.0f}},
        {nan, Vector3(0.0f), Vector3(0.0f)},      {inf, Vector3(0.0f), Vector3(0.0f)},
    };
    for (const Case& c : cases) {
        emitter->Emit(c.intensity, c.position, Level, Unit, c.velocity, {});
        Step();
    }
    EXPECT_EQ(system.ParticleCount(), 0);
    // A NaN added to the remainder would stay there and spoil every later step, so bad input must
    // leave it untouched.
    EXPECT_EQ(emitter->Remainder(), 0.0f);
    // The emitter still works afterwards, and its trail does not start from a poisoned point.
    emitter->Emit(1.0f, {2.0f, 0.0f, 0.0f}, Level, Unit, Vector3(0.0f), {});
    ASSERT_EQ(system.ParticleCount(), 4);
    // Exact equality works because the burst starts at the contact itself: there is no trail,
    // speed or shape offset to add rounding.
    EXPECT_EQ(system.GetParticles()[0].position, (Vector3{2.0f, 0.0f, 0.0f}));
}

TEST_F(WheelParticlesTest, ShapeFollowsTheWheelAndColourKeepsTheDefaultAlpha) {
    auto prefab = Smoke("Aimed", 320.0f);
    auto* ps = prefab->Root()->GetComponent<ParticleSystem>();
    ps->shape.enabled = true;
    ps->shape.shapeType = ParticleShape::Box;
    // A box of zero size still applies the shape's position and rotation but leaves no random
    // spread, so the birth point can be predicted.
    ps->shape.boxSize = Vector3(0.0f);
    ps->shape.position = {0.0f, 0.0f, 1.0f};
    // The settings from here on are ones the manager must override or carry over; the checks after
    // CreateEmitter show which.
    ps->main.emitterVelocityMode = ParticleEmitterVelocityMode::Transform;
    ps->main.playOnAwake = true;
    ps->main.maxParticles = 5000;
    ps->inheritVelocity.enabled = true;
    ps->inheritVelocity.multiplier = 0.5f;
    auto emitter = Manager().CreateEmitter(prefab);
    ASSERT_NE(emitter, nullptr);
    ParticleSystem& system = *emitter->Effect()->system;
    EXPECT_EQ(system.main.maxParticles, Tavik_WheelParticles::MaxParticlesPerSystem);
    EXPECT_EQ(system.main.simulationSpace, ParticleSimulationSpace::World);
    EXPECT_FALSE(system.main.playOnAwake);
    // The system's own emission is switched off so that particles come from Emit alone; otherwise
    // they would also appear at the template's rate.
    EXPECT_FALSE(system.emission.enabled);
    // In Custom mode the velocity to inherit is supplied from outside, here the contact velocity
    // passed to Emit, rather than taken from the motion of the system's transform.
    EXPECT_EQ(system.main.emitterVelocityMode, ParticleEmitterVelocityMode::Custom);
    EXPECT_EQ(system.GetGameObject()->GetName(), "Aimed");
    EXPECT_EQ(system.ParticleCount(), 0);
    // A wheel turned 90 degrees about y and scaled 2: the shape's forward offset becomes 2 m along +x.
    const Quaternion turned = Quat::Euler({0.0f, 90.0f, 0.0f});
    emitter->Emit(1.0f, {5.0f, 0.0f, 0.0f}, turned, Vector3(2.0f), {4.0f, 0.0f, 0.0f}, Color{1.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_EQ(system.ParticleCount(), 4);
    const Particle& p = system.GetParticles()[0];
    // The offset of 1 m along z is scaled to 2 m and turned onto +x, which puts the particle at 5
    // + 2 = 7.
    EXPECT_NEAR(p.position.x, 7.0f, 1e-4f);
    EXPECT_NEAR(p.position.z, 0.0f, 1e-4f);
    EXPECT_NEAR(p.velocity.x, 2.0f, 1e-4f) << "half the contact velocity, inherited";
    // Red, green and blue come from the colour passed in, but alpha stays at the template's 0.4
    // although the caller gave 1.
    EXPECT_EQ(p.startColor, (Color{1.0f, 0.0f, 0.0f, 0.4f}));
    EXPECT_TRUE(system.IsPlaying());
    // The angles derived from the wheel's rotation must be wrapped into 0 up to, but not
    // including, 360 degrees, so a negative angle would fail here.
    for (int e = 0; e < 3; ++e) {
        EXPECT_GE(system.shape.rotation[e], 0.0f);
        EXPECT_LT(system.shape.rotation[e], 360.0f);
    }
}

TEST_F(WheelParticlesTest, ReleasedOrOrphanedEmittersStayQuiet) {
    auto prefab = Smoke("Orphan", 320.0f);
    auto released = Manager().CreateEmitter(prefab);
    auto orphan = Manager().CreateEmitter(prefab);
    ASSERT_EQ(released->Effect(), orphan->Effect()) << "one template, one shared system";
    released->Release();
    EXPECT_EQ(released->Effect(), nullptr);
    released->Emit(1.0f, Vector3(0.0f), Level, Unit, Vector3(0.0f), {});
    // Asked through the other emitter, since the released one has let go of the system. Releasing
    // one emitter leaves the shared system in place for the rest.
    EXPECT_EQ(orphan->Effect()->system->ParticleCount(), 0);
    // Destroys the system while an emitter still refers to it; the Emit that follows must notice
    // this and do nothing.
    DestroyImmediate(orphan->Effect()->system->GetGameObject());
    orphan->Emit(1.0f, Vector3(0.0f), Level, Unit, Vector3(0.0f), {});
    // The next emitter of that template gets a fresh system.
    auto fresh = Manager().CreateEmitter(prefab);
    ASSERT_NE(fresh, nullptr);
    // The manager must not hand out its entry for the destroyed system again, although the
    // template is the same.
    EXPECT_TRUE(fresh->Effect()->system);
}

TEST_F(WheelParticlesTest, MissingOrEmptyTemplatesGiveNoEmitterAndOneLogLineEach) {
    test::LogCapture capture;
    auto empty = std::make_shared<Prefab>("NoParticlesHere");
    Resources::Register<Prefab>("Tests/NoParticlesHere", [empty] { return empty; });
    // Three rounds, because a failed template must be remembered: each new request returns null
    // again, but only the first may log.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Manager().CreateEmitter("Tests/NothingAtThisPath"), nullptr);
        EXPECT_EQ(Manager().CreateEmitter("Tests/NoParticlesHere"), nullptr);
        EXPECT_EQ(Manager().CreateEmitter(""), nullptr);
        EXPECT_EQ(Manager().CreateEmitter(std::shared_ptr<Prefab>()), nullptr);
    }
    int missing = 0;
    int particleLess = 0;
    // Counts matching lines instead of asking whether one exists, since a repeated message is the
    // failure looked for here.
    for (const auto& line : capture.Lines()) {
        missing += line.message.find("Tests/NothingAtThisPath") != std::string::npos ? 1 : 0;
        particleLess += line.message.find("NoParticlesHere") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(particleLess, 1);
}

TEST_F(WheelParticlesTest, OneManagerPerSceneReplacedWhenDestroyedForgottenOnReset) {
    SceneManager& scenes = engine.Scenes();
    scenes.RegisterScene("second", [](Scene&) {});
    scenes.LoadScene("second", LoadSceneMode::Additive);
    // The tick lets the additive load go through before the scene is looked up by name. The first
    // scene stays the active one.
    engine.Tick(0.016);
    Scene* first = scenes.GetActiveScene();
    Scene* second = scenes.GetSceneByName("second");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    Tavik_WheelParticles* a = Tavik_WheelParticles::GetForScene(first);
    Tavik_WheelParticles* b = Tavik_WheelParticles::GetForScene(second);
    EXPECT_EQ(Tavik_WheelParticles::GetForScene(first), a);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetGameObject()->GetScene(), first);
    EXPECT_EQ(b->GetGameObject()->GetScene(), second) << "moved into the scene it serves";
    EXPECT_EQ(b->GetGameObject()->GetName(), "_Tavik_WheelParticles");
    EXPECT_EQ(Tavik_WheelParticles::GetForScene(nullptr), nullptr);
    // A Ref turns false once its object is destroyed. Comparing raw pointers would prove nothing
    // here, because the replacement could be given the freed address.
    Ref<Tavik_WheelParticles> old = b;
    DestroyImmediate(b->GetGameObject());
    Tavik_WheelParticles* replacement = Tavik_WheelParticles::GetForScene(second);
    ASSERT_NE(replacement, nullptr);
    EXPECT_FALSE(old);
    EXPECT_EQ(replacement->GetGameObject()->GetScene(), second);
    Tavik_WheelParticles::ResetManagers();
    Tavik_WheelParticles* afterReset = Tavik_WheelParticles::GetForScene(first);
    // The reset forgets managers without destroying them: the old one is still alive here, so the
    // two addresses are sure to differ if a new manager was made.
    EXPECT_NE(afterReset, a) << "a reset run never sees a previous run's manager";
    // The manager destroyed after the reset leaves the new entry alone.
    DestroyImmediate(a->GetGameObject());
    EXPECT_EQ(Tavik_WheelParticles::GetForScene(first), afterReset);
}

} // namespace
