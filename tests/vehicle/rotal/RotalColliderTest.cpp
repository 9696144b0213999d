/*
 * Steps wheel colliders through a small physics scene and compares the result with figures worked
 * out by hand from mass, spring rate, damping and friction. Tests create an ob::Engine before any
 * object, then build a rig with MakeBoxCar or MakeOneWheel or by hand, and advance it in ticks of
 * Step seconds. Rigs are put together while inactive and switched on last, so the colliders wake
 * with mass, mounts and friction already in place. Replay state doubles as a tool here, since
 * restoring it is how a test gives a wheel a chosen spin.
 */
#include "vehicle/rotal/RotalCollider.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/rotal/CylinderCaster.h"
#include "vehicle/rotal/VehicleExecutionOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Plorin::Rotal;
using ob::Vector3;

namespace {

// RunFor rounds a duration to a whole number of these steps, so 4 s becomes 267 ticks and 0.3 s
// exactly 20.
constexpr float Step = 0.015f;
constexpr float G = 9.81f;

struct Rig {
    ob::GameObject* root = nullptr;
    ob::Rigidbody* body = nullptr;
    std::vector<RotalCollider*> wheels;
};

// A static box whose top face passes through `surfacePoint` with the given up direction.
ob::GameObject* MakeGround(const Vector3& up = ob::Vec3::Up(), const Vector3& surfacePoint = Vector3(0.0f)) {
    ob::GameObject* ground = ob::GameObject::Create("Ground");
    // The box is 1 m thick, so its centre lies half a metre below the surface point along `up`.
    // With the defaults the centre is at y −0.5 and the top face at y 0.
    ground->GetTransform()->SetPositionAndRotation(surfacePoint - up * 0.5f,
                                                   ob::Quat::FromToRotation(ob::Vec3::Up(), up));
    ground->AddComponent<ob::BoxCollider>()->SetSize({400.0f, 1.0f, 400.0f});
    return ground;
}

// A box car of `mass` kg: a 1.6 × 0.5 × 3.6 m body with four wheels at (±0.8, −0.2, ±1.3). The
// hierarchy is built inactive and woken at once, as a car template is.
Rig MakeBoxCar(const Vector3& position, const ob::Quaternion& rotation = ob::Quat::Identity(), float mass = 1200.0f) {
    Rig rig;
    rig.root = ob::GameObject::Create("Car");
    rig.root->SetActive(false);
    rig.root->GetTransform()->SetPositionAndRotation(position, rotation);
    rig.body = rig.root->AddComponent<ob::Rigidbody>();
    rig.body->SetMass(mass);
    rig.root->AddComponent<ob::BoxCollider>()->SetSize({1.6f, 0.5f, 3.6f});
    // This order fixes the indexes in Rig::wheels: 0 and 1 sit at +Z, 2 and 3 at −Z, with the −X
    // wheel first in each pair.
    const Vector3 mounts[] = {{-0.8f, -0.2f, 1.3f}, {0.8f, -0.2f, 1.3f}, {-0.8f, -0.2f, -1.3f}, {0.8f, -0.2f, -1.3f}};
    for (const Vector3& mount : mounts) {
        ob::GameObject* wheel = ob::GameObject::Create("Wheel", rig.root->GetTransform());
        wheel->GetTransform()->SetLocalPosition(mount);
        rig.wheels.push_back(wheel->AddComponent<RotalCollider>());
    }
    // Activation comes after the last wheel is attached, because the body's mass is divided among
    // the wheels present: 1200 kg over four gives each a sprungMass of 300 kg before the first
    // tick.
    rig.root->SetActive(true);
    return rig;
}

// One wheel under a body of `mass` kg carrying a small box high above the wheel.
Rig MakeOneWheel(const Vector3& position, float mass, bool gravity) {
    Rig rig;
    rig.root = ob::GameObject::Create("Rig");
    rig.root->SetActive(false);
    rig.root->GetTransform()->SetPosition(position);
    rig.body = rig.root->AddComponent<ob::Rigidbody>();
    rig.body->SetMass(mass);
    rig.body->SetUseGravity(gravity);
    // With a single wheel off to no side there is nothing to balance the body, so its rotation is
    // frozen and only its travel is tested.
    rig.body->SetConstraints(ob::RigidbodyConstraints::FreezeRotation);
    auto* box = rig.root->AddComponent<ob::BoxCollider>();
    // The box spans 0.9 to 1.1 m above the root, which keeps it clear of whatever the wheel at the
    // root stands on.
    box->SetCenter({0.0f, 1.0f, 0.0f});
    box->SetSize({0.2f, 0.2f, 0.2f});
    ob::GameObject* wheel = ob::GameObject::Create("Wheel", rig.root->GetTransform());
    rig.wheels.push_back(wheel->AddComponent<RotalCollider>());
    rig.root->SetActive(true);
    return rig;
}

void RunFor(ob::Engine& engine, float seconds) {
    int steps = static_cast<int>(std::lround(seconds / Step));
    for (int i = 0; i < steps; ++i) {
        engine.Tick(Step);
    }
}

float Speed(const ob::Rigidbody& body) { return ob::Vec3::Magnitude(body.GetVelocity()); }

} // namespace

// A settled spring carries its share of the weight: 300 kg × 9.81 / 40000 N/m is about 0.0736 m of
// compression under a load of 2943 N. Both are allowed to differ by 2 %, roughly 1.5 mm and 59 N.
TEST(RotalColliderTest, BoxCarSettlesAtTheStaticCompressionOfItsSprings) {
    ob::Engine engine;
    MakeGround();
    Rig car = MakeBoxCar({0.0f, 0.75f, 0.0f});
    for (RotalCollider* wheel : car.wheels) {
        EXPECT_FLOAT_EQ(wheel->sprungMass, 300.0f) << "the body's mass is shared by its wheels";
    }
    RunFor(engine, 4.0f);
    // Compression is sampled at 4 s and again at 5 s. A single reading could match the expected
    // value while the spring was merely passing through it.
    std::vector<float> before;
    for (RotalCollider* wheel : car.wheels) {
        before.push_back(wheel->SuspensionCompression());
    }
    RunFor(engine, 1.0f);

    // 300 kg per wheel on 40000 N/m springs.
    const float expected = 300.0f * G / 40000.0f;
    for (size_t i = 0; i < car.wheels.size(); ++i) {
        RotalCollider* wheel = car.wheels[i];
        EXPECT_TRUE(wheel->isGrounded());
        EXPECT_NEAR(wheel->SuspensionCompression(), expected, 0.02f * expected) << "wheel " << i;
        EXPECT_NEAR(wheel->Load(), 300.0f * G, 0.02f * 300.0f * G) << "wheel " << i;
        EXPECT_NEAR(wheel->SuspensionCompression(), before[i], 1e-4f) << "still bouncing, wheel " << i;
        EXPECT_TRUE(wheel->Holding()) << "a standing car is held, wheel " << i;
        EXPECT_EQ(wheel->AngularVelocity(), 0.0f);
    }
    EXPECT_LT(std::fabs(car.body->GetVelocity().y), 1e-3f);
    EXPECT_LT(ob::Vec3::Magnitude(car.body->GetAngularVelocity()), 1e-3f);
    EXPECT_EQ(car.wheels[0]->Caster()->FallbackQueries, 0) << "the car's own body must not block the sweep";
}

TEST(RotalColliderTest, LiftedWheelSpinsToTheSpeedItsTorquesAllow) {
    struct Case {
        const char* name;
        // Torques are in N·m, spins in rad/s and maximumRPM in turns per minute, where INFINITY
        // stands for no limit and skips the limit check below. The factor 9.549296 is 60 / 2π, so
        // 600 rpm is about 62.8 rad/s.
        float driveTorque, maximumRPM, brakeTorque, initialSpin, seconds, expectedSpin, tolerance;
    };
    // Spin inertia 0.5 × 35 kg × 0.3² = 1.575 kg·m², damping 1 N·m per rad/s: a free wheel settles
    // at torque / damping with a time constant of 1.575 s.
    const Case cases[] = {
        {"drive against damping", 50, INFINITY, 0, 0, 20, 50, 0.5f},
        {"reverse drive", -30, INFINITY, 0, 0, 20, -30, 0.3f},
        {"damping alone", 0, INFINITY, 0, 50, 1.575f, 50 * std::exp(-1.0f), 0.3f},
        // Damping takes its share after the cut, so the wheel settles just below the limit.
        {"drive cut at 600 rpm", 500, 600, 0, 0, 5, 600 / 9.549296f, 0.4f},
        {"brake stops without reversing", 0, INFINITY, 1000, 50, 1, 0, 0},
    };
    for (const Case& c : cases) {
        ob::Engine engine;
        // The rig hangs 50 m up with gravity off and no ground in the scene, so the wheel stays
        // out of contact and only drive, damping and brake act on its spin.
        Rig rig = MakeOneWheel({0.0f, 50.0f, 0.0f}, 300.0f, false);
        RotalCollider* wheel = rig.wheels[0];
        RotalCollider::ReplayState state;
        state.AngularVelocity = c.initialSpin;
        // The state goes in before the torques, because RestoreReplayState sets both motor and
        // brake torque to zero and would wipe them if called afterwards.
        wheel->RestoreReplayState(state);
        wheel->motorTorque(c.driveTorque);
        wheel->MaximumDriveRPM = c.maximumRPM;
        wheel->brakeTorque(c.brakeTorque);
        // The extremes over the whole run are kept because an overshoot above the rpm limit, or a
        // brief reversal under the brake, could have vanished by the last step.
        float highest = -INFINITY;
        float lowest = INFINITY;
        for (int i = 0; i < std::lround(c.seconds / Step); ++i) {
            engine.Tick(Step);
            highest = std::max(highest, wheel->AngularVelocity());
            lowest = std::min(lowest, wheel->AngularVelocity());
        }
        EXPECT_FALSE(wheel->isGrounded()) << c.name;
        EXPECT_NEAR(wheel->AngularVelocity(), c.expectedSpin, c.tolerance) << c.name;
        if (std::isfinite(c.maximumRPM)) {
            EXPECT_LE(highest * 9.549296f, c.maximumRPM + 0.01f) << c.name;
        }
        // A 1000 N·m brake takes about 9.5 rad/s off this wheel per step (1000 × 0.015 / 1.575),
        // so 50 rad/s is gone in roughly six steps. The step that reaches zero has torque to spare
        // and must not push the spin below it.
        if (c.brakeTorque > 0) {
            EXPECT_GE(lowest, 0.0f) << c.name;
        }
    }
}

// On this slope gravity pulls the 1200 kg car downhill with about 1746 N. No brake or drive torque
// is set, so the wheels' own hold has to take all of it.
TEST(RotalColliderTest, StandingCarOnASlopeIsHeldWithoutCreep) {
    ob::Engine engine;
    const Vector3 up = ob::Vec3::Normalized({0.0f, 1.0f, -0.15f}); // rises 15 % towards +Z
    MakeGround(up);
    const ob::Quaternion tilt = ob::Quat::FromToRotation(ob::Vec3::Up(), up);
    // The car is tilted with the ground and placed along its normal, so all four wheels meet the
    // surface at the same height.
    Rig car = MakeBoxCar(up * 0.7f, tilt);
    RunFor(engine, 3.0f);
    // The first three seconds absorb the drop onto the springs. Only movement after that counts as
    // creep, with 2 mm allowed over ten seconds.
    const Vector3 start = car.body->GetPosition();
    RunFor(engine, 10.0f);
    const Vector3 creep = car.body->GetPosition() - start;
    EXPECT_LT(ob::Vec3::Magnitude(creep), 0.002f) << "creep " << creep.x << ", " << creep.y << ", " << creep.z;
    for (RotalCollider* wheel : car.wheels) {
        EXPECT_TRUE(wheel->Holding());
        EXPECT_EQ(wheel->AngularVelocity(), 0.0f);
    }

    for (RotalCollider* wheel : car.wheels) {
        // Even 1 N·m has to end the hold; a threshold that ignored small torques would leave the
        // car stuck at light throttle.
        wheel->motorTorque(1.0f);
    }
    engine.Tick(Step);
    for (RotalCollider* wheel : car.wheels) {
        EXPECT_FALSE(wheel->Holding()) << "drive torque releases the hold";
    }
}

TEST(RotalColliderTest, BrakingFrom20MetresPerSecondStopsWithinTheFrictionCurvesDistance) {
    ob::Engine engine;
    MakeGround();
    Rig car = MakeBoxCar({0.0f, 0.6f, 0.0f});
    RunFor(engine, 2.0f);

    for (RotalCollider* wheel : car.wheels) {
        ASSERT_TRUE(wheel->isGrounded()) << "the car must stop on its tyres, not on its body";
    }
    const float v0 = 20.0f;
    car.body->SetVelocity({0.0f, 0.0f, v0});
    for (RotalCollider* wheel : car.wheels) {
        // Capturing first and changing only the spin keeps the wheel's settled compression and
        // angles. A spin of v0 / radius matches the road speed, so the wheel starts out rolling
        // and not sliding.
        RotalCollider::ReplayState state = wheel->CaptureReplayState();
        state.AngularVelocity = v0 / wheel->radius();
        wheel->RestoreReplayState(state);
    }
    engine.Tick(Step);
    for (RotalCollider* wheel : car.wheels) {
        wheel->brakeTorque(5000.0f);
    }
    const Vector3 start = car.body->GetPosition();
    int steps = 0;
    // Counts wheels off the ground summed over all steps, so one wheel lifting for one step
    // already fails the test.
    int airborne = 0;
    // The cap of 1000 steps, 15 s of simulated time, ends the loop if the car never comes to rest.
    while (Speed(*car.body) > 0.01f && steps < 1000) {
        engine.Tick(Step);
        ++steps;
        for (RotalCollider* wheel : car.wheels) {
            airborne += wheel->isGrounded() ? 0 : 1;
        }
    }
    EXPECT_EQ(airborne, 0);
    const float distance = car.body->GetPosition().z - start.z;
    ASSERT_LT(steps, 1000) << "the car never stopped";

    // Locked wheels: slip ratio −1, which the wheel maps to 2.5 peak slips of the default curve
    // (extremum slip 0.4), scaled by the envelope's asymptote value 0.6. No tyre beats μ = 1.
    MagicFormulaModel model;
    model.Initialize();
    const float peak = model.Longitudinal().PeakSlip();
    // CalcForce with a load of 1 returns force per newton of load, which is the friction
    // coefficient itself.
    const float lockedMu = 0.6f * model.Longitudinal().CalcForce(1.0f, 2.5f * peak);
    // Stopping distance is v² / 2μg. At μ = 1 this is 400 / 19.62, about 20.4 m; locked wheels at
    // μ 0.6 or less need 34 m or more. The measured distance must fall between the two, with 2 %
    // and 10 % of slack.
    const float shortest = v0 * v0 / (2.0f * G * 1.0f);
    const float longest = v0 * v0 / (2.0f * G * lockedMu);
    EXPECT_GT(distance, shortest * 0.98f);
    EXPECT_LT(distance, longest * 1.1f);
    for (RotalCollider* wheel : car.wheels) {
        EXPECT_EQ(wheel->AngularVelocity(), 0.0f);
    }
}

// The crate has no gravity of its own, so a downward speed can come only from the reaction to the
// suspension force. Its sideways speed must stay near zero, since a wheel standing still pushes
// straight down.
TEST(RotalColliderTest, WheelPushesADynamicBodyItStandsOnDownwards) {
    ob::Engine engine;
    ob::GameObject* crate = ob::GameObject::Create("Crate");
    crate->GetTransform()->SetPosition({0.0f, 0.0f, 0.0f});
    auto* crateBody = crate->AddComponent<ob::Rigidbody>();
    crateBody->SetMass(100.0f);
    crateBody->SetUseGravity(false);
    crate->AddComponent<ob::BoxCollider>()->SetSize({2.0f, 0.5f, 2.0f});
    // The wheel's foot sits 0.05 m into its travel above the crate's top (y 0.25).
    Rig rig = MakeOneWheel({0.0f, 0.25f + 0.3f + 0.075f, 0.0f}, 300.0f, true);
    RunFor(engine, 0.3f);
    EXPECT_TRUE(rig.wheels[0]->isGrounded());
    EXPECT_LT(crateBody->GetVelocity().y, -0.2f);
    EXPECT_LT(crate->GetTransform()->GetPosition().y, -0.02f);
    EXPECT_NEAR(std::fabs(crateBody->GetVelocity().x) + std::fabs(crateBody->GetVelocity().z), 0.0f, 1e-3f);
}

// Restoring must reproduce angle, spin, compression, steer, camber and toe exactly, while torques
// are cleared and not carried over.
TEST(RotalColliderTest, ReplayStateRoundTripsAndInterpolates) {
    ob::Engine engine;
    Rig a = MakeOneWheel({0.0f, 50.0f, 0.0f}, 300.0f, false);
    Rig b = MakeOneWheel({10.0f, 50.0f, 0.0f}, 300.0f, false);
    RotalCollider* source = a.wheels[0];
    source->motorTorque(40.0f);
    source->steerAngle(12.5f);
    source->CamberAngle(-2.0f);
    source->ToeAngle(0.5f);
    RunFor(engine, 1.0f);

    RotalCollider::ReplayState captured = source->CaptureReplayState();
    EXPECT_GT(captured.Angle, 1.0);
    RotalCollider* target = b.wheels[0];
    // The target gets torques that differ from the source's, so the zeros checked below show that
    // the restore cleared them.
    target->motorTorque(99.0f);
    target->brakeTorque(10.0f);
    target->RestoreReplayState(captured);
    RotalCollider::ReplayState again = target->CaptureReplayState();
    EXPECT_EQ(again.Angle, captured.Angle);
    EXPECT_EQ(again.AngularVelocity, captured.AngularVelocity);
    EXPECT_EQ(again.Compression, captured.Compression);
    EXPECT_EQ(again.Steer, 12.5f);
    EXPECT_EQ(again.Camber, -2.0f);
    EXPECT_EQ(again.Toe, 0.5f);
    EXPECT_EQ(target->motorTorque(), 0.0f);
    EXPECT_EQ(target->brakeTorque(), 0.0f);
    ob::Vector3 pa, pb;
    ob::Quaternion ra, rb;
    source->GetWorldPose(pa, ra);
    target->GetWorldPose(pb, rb);
    // Only the rotations are compared, because the two rigs stand 10 m apart.
    EXPECT_LT(ob::Quat::Angle(ra, rb), 0.01f) << "the restored wheel is posed as the recorded one";

    struct Case {
        float t;
        double angle;
        float compression;
    };
    RotalCollider::ReplayState from;
    RotalCollider::ReplayState to;
    to.Angle = 100.0;
    to.Compression = 0.1f;
    // Outside 0 to 1 the angle is extrapolated while the compression is clamped: t = 1.5 gives 150
    // but stays at 0.1 m, and t = −0.5 gives −50 but stays at 0.
    const Case cases[] = {{0.5f, 50.0, 0.05f}, {1.5f, 150.0, 0.1f}, {-0.5f, -50.0, 0.0f}};
    for (const Case& c : cases) {
        RotalCollider::ReplayState s = RotalCollider::ReplayState::Interpolate(from, to, c.t);
        EXPECT_DOUBLE_EQ(s.Angle, c.angle) << "t " << c.t;
        EXPECT_FLOAT_EQ(s.Compression, c.compression) << "t " << c.t;
    }
}

namespace {

// StepProbe writes through this pointer without a null check, so it must point at a live vector
// whenever a tick can run a probe. The test clears it again because the vector is a local.
std::vector<std::string>* stepLog = nullptr;

// Appends its name on each FixedUpdate and reports the order it was built with, which lets a test
// see where that order falls within a physics step.
class StepProbe final : public ob::Behaviour {
    OB_COMPONENT(StepProbe)
    StepProbe() = default;
    StepProbe(std::string name, int order) : name(std::move(name)), order(order) {}
    void FixedUpdate() override { stepLog->push_back(name); }
    int ExecutionOrder() const override { return order; }
    std::string name;
    int order = 0;
};

} // namespace

TEST(RotalColliderTest, CarThenWheelCollidersThenWheelAdaptersInEveryPhysicsStep) {
    ob::Engine engine;
    std::vector<std::string> log;
    stepLog = &log;
    MakeGround();
    // Created in the reverse of the order they must run in.
    ob::GameObject* adapters = ob::GameObject::Create("Adapters");
    adapters->AddComponent<StepProbe>("adapter", VehicleExecutionOrder::WheelAdapter);
    Rig car = MakeBoxCar({0.0f, 0.6f, 0.0f});
    // Only the first of the four wheels is connected, so each step logs a single "wheel" entry.
    car.wheels[0]->BeforeForces.Connect([&](RotalCollider&) { log.push_back("wheel"); });
    car.root->AddComponent<StepProbe>("car", VehicleExecutionOrder::CarController);
    EXPECT_EQ(car.wheels[0]->ExecutionOrder(), VehicleExecutionOrder::WheelCollider);

    engine.Tick(Step);
    engine.Tick(Step);
    // Two ticks show that the order holds from one step to the next and not just when the objects
    // first wake.
    const std::vector<std::string> expected = {"car", "wheel", "adapter", "car", "wheel", "adapter"};
    EXPECT_EQ(log, expected);
    stepLog = nullptr;
}

// Equal coefficients share one stored peak slip, so a value worked out wrongly while gravity is
// zero would be handed to later cars as well. The wheel wakes under zero gravity, gravity is put
// back, and a second curve with the same four numbers must get a sensible peak.
TEST(RotalColliderTest, PeakSlipFoundWhileGravityIsZeroServesEveryLaterCar) {
    ob::Engine engine;
    ob::Physics::SetGravity({0.0f, 0.0f, 0.0f});
    ob::GameObject* go = ob::GameObject::Create("Rig");
    go->SetActive(false);
    go->AddComponent<ob::Rigidbody>()->SetMass(300.0f);
    auto* first = ob::GameObject::Create("Wheel", go->GetTransform())->AddComponent<RotalCollider>();
    // The curve is replaced while the rig is still inactive, so that waking the wheel works out
    // the peak for these coefficients.
    first->MagicFormulaFriction().Longitudinal() = MagicFormula(9.25f, 1.85f, 1.05f, 0.95f);
    go->SetActive(true);
    ob::Physics::SetGravity({0.0f, -9.81f, 0.0f});

    MagicFormula later(9.25f, 1.85f, 1.05f, 0.95f);
    later.UpdatePeakSlip();
    EXPECT_EQ(first->MagicFormulaFriction().Longitudinal().PeakSlip(), later.PeakSlip());
    EXPECT_GT(later.PeakSlip(), 0.05f) << "a flat search under zero gravity would leave 0.001";
}
