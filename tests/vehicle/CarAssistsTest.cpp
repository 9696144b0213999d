// The driving assists as a driver feels them: each case drives the first car on the test world twice,
// with the assist on and off, and compares what the driver would notice (wheel spin, time to 100,
// how far the car slides, the way the steering turns, stopping line, body roll, turning circle).
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/DriveFixture.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using vehicle_test::Drive;
using vehicle_test::Step;

constexpr float Degrees = 57.29578f;

// Driver controls beyond the pedals and the wheel.
void Hold(float throttle, float brake, float steer, float handbrake = 0.0f, float boost = 0.0f) {
    Tavik_Inputs inputs;
    inputs.throttleInput = throttle;
    inputs.brakeInput = brake;
    inputs.steerInput = steer;
    inputs.handbrakeInput = handbrake;
    inputs.boostInput = boost;
    Tavik_InputManager::ScriptInputs(inputs);
}

// Angle between the nose and the direction of travel, degrees (0 when the car goes where it points).
float BodySlip(const Tavik_CarControllerV3& car) {
    ob::Vector3 v = car.rigid->GetVelocity();
    v.y = 0.0f;
    ob::Vector3 f = car.GetTransform()->Forward();
    f.y = 0.0f;
    return ob::Vec3::Magnitude(v) < 0.5f ? 0.0f : ob::Vec3::Angle(f, v);
}

// Body roll, degrees: how far the car's up axis leans from the world's.
float Roll(const Tavik_CarControllerV3& car) {
    return std::asin(std::clamp(ob::Vec3::Dot(car.GetTransform()->Right(), ob::Vec3::Up()), -1.0f, 1.0f)) * Degrees;
}

// The car rolling straight ahead at `kmh`, its wheels turning with the road.
void Cruise(Tavik_CarControllerV3& car, float kmh) {
    car.rigid->SetVelocity(car.GetTransform()->Forward() * (kmh / 3.6f));
    for (const ob::Ref<Tavik_WheelCollider>& wheel : car.allWheelColliders) {
        auto state = wheel->wheelCollider()->CaptureReplayState();
        state.AngularVelocity = kmh / 3.6f / wheel->wheelCollider()->radius();
        wheel->wheelCollider()->RestoreReplayState(state);
    }
}

// The front wheel on the inside of a turn to `side` (+1 right, -1 left), and the outside one.
Tavik_WheelCollider& InnerFront(Tavik_CarControllerV3& car, float side) {
    return side > 0.0f ? *car.FrontRightWheelCollider : *car.FrontLeftWheelCollider;
}
Tavik_WheelCollider& OuterFront(Tavik_CarControllerV3& car, float side) {
    return side > 0.0f ? *car.FrontLeftWheelCollider : *car.FrontRightWheelCollider;
}

// One driving case: how the assist is switched, how the car is driven towards `side` (+1 right,
// -1 left) and what is measured, and what the driver should find with the assist on and off.
struct AssistCase {
    const char* name;
    void (*assist)(Tavik_CarControllerV3& car, bool on);
    float (*drive)(Drive& d, Tavik_CarControllerV3& car, float side, bool on);
    void (*expect)(float on, float off);
    bool mirrored; // driven to both sides
};

float DriveOnce(const AssistCase& c, bool on, float side) {
    Drive d;
    Tavik_CarControllerV3* car = d.Car(d.world.asphaltStart);
    d.Run(1.0f);
    // The assists under test act alone unless a case switches another on.
    car->useSteeringLimiter = car->useCounterSteering = false;
    car->steeringHelper = car->tractionHelper = car->angularDragHelper = false;
    c.assist(*car, on);
    return c.drive(d, *car, side, on);
}

// Mean forward slip of the driven rear wheels over a full-throttle launch until 60 km/h (the
// nitrous button is held; it only counts on a car that carries nitrous).
float LaunchSlip(Drive& d, Tavik_CarControllerV3& car, float, bool) {
    Hold(1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    float sum = 0.0f;
    int steps = 0;
    d.RunUntil(10.0f, [&] {
        if (car.RearLeftWheelCollider->isGrounded && car.clutchInput < 0.5f) {
            sum += car.RearLeftWheelCollider->wheelHit.forwardSlip + car.RearRightWheelCollider->wheelHit.forwardSlip;
            steps += 2;
        }
        return car.speed >= 60.0f;
    });
    return steps > 0 ? sum / static_cast<float>(steps) : 0.0f;
}

// Seconds from standstill to 100 km/h at full throttle, the nitrous button held.
float TimeTo100(Drive& d, Tavik_CarControllerV3& car, float, bool) {
    Hold(1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    return d.RunUntil(20.0f, [&] { return car.speed >= 100.0f; });
}

// A flick of the handbrake at 80 km/h throws the tail out; then hands off the wheel. Returns how far
// the nose still points away from the direction of travel 1.5 s later, degrees.
float HandsOffSlide(Drive& d, Tavik_CarControllerV3& car, float side, bool) {
    Cruise(car, 80.0f);
    Hold(0.0f, 0.0f, side, 1.0f);
    d.Run(0.3f);
    Hold(0.0f, 0.0f, 0.0f);
    d.Run(1.5f);
    EXPECT_GT(car.speed, 20.0f) << "still rolling, so the slide is measured and not a standstill";
    return BodySlip(car);
}

// The handbrake flick of HandsOffSlide, hands off: the mean steering towards `side` while the tyres
// slide past 45 degrees on average (negative: the wheel turns towards where the car travels).
float SpinSteer(Drive& d, Tavik_CarControllerV3& car, float side, bool) {
    Cruise(car, 80.0f);
    Hold(0.0f, 0.0f, side, 1.0f);
    d.Run(0.3f);
    Hold(0.0f, 0.0f, 0.0f);
    float sum = 0.0f;
    int steps = 0;
    d.RunUntil(1.5f, [&] {
        if (car.MeanSidewaysSlip() > 1.0f) {
            sum += car.steerInput * side;
            ++steps;
        }
        return false;
    });
    EXPECT_GT(steps, 10) << "the car spins";
    return steps > 0 ? sum / static_cast<float>(steps) : 0.0f;
}

// Full lock at 100 km/h for a second: the peak sideways slip of the front tyres.
float FastTurnSlip(Drive& d, Tavik_CarControllerV3& car, float side, bool) {
    Cruise(car, 100.0f);
    Hold(0.2f, 0.0f, side);
    float peak = 0.0f;
    d.RunUntil(1.0f, [&] {
        peak = std::max(peak, car.FrontLeftWheelCollider->wheelSlipAmountSideways +
                                  car.FrontRightWheelCollider->wheelSlipAmountSideways);
        return false;
    });
    return peak / 2.0f;
}

// From 80 km/h: with `pedal`, full pedal for 0.3 s and then the handbrake pulled over it; without,
// 0.3 s of coasting and then the handbrake alone. Metres to a stop.
float StoppingLine(Drive& d, Tavik_CarControllerV3& car, float, bool pedal) {
    Cruise(car, 80.0f);
    const ob::Vector3 start = car.GetTransform()->GetPosition();
    Hold(0.0f, pedal ? 1.0f : 0.0f, 0.0f);
    d.Run(0.3f);
    Hold(0.0f, pedal ? 1.0f : 0.0f, 0.0f, 1.0f);
    d.RunUntil(20.0f, [&] { return car.speed < 0.5f; });
    return ob::Vec3::Magnitude(car.GetTransform()->GetPosition() - start);
}

// A steady turn at 60 km/h, half lock: the body's lean towards the outside, degrees.
float SteadyTurnRoll(Drive& d, Tavik_CarControllerV3& car, float side, bool) {
    Cruise(car, 60.0f);
    Hold(0.25f, 0.0f, 0.5f * side);
    d.Run(2.0f);
    return Roll(car) * side;
}

const AssistCase Cases[] = {
    {"traction control holds the launch wheelspin near the road's slip threshold",
     [](Tavik_CarControllerV3& car, bool on) { car.TCS = on; }, LaunchSlip,
     [](float on, float off) {
         EXPECT_LT(on, 0.45f) << "a spinning tyre has passed its grip peak";
         EXPECT_LT(on, off - 0.1f);
     },
     false},
    {"with nitrous from a standstill, traction control still holds the wheelspin",
     [](Tavik_CarControllerV3& car, bool on) {
         car.TCS = on;
         car.useNOS = true;
     },
     LaunchSlip,
     [](float on, float off) {
         EXPECT_LT(on, 0.35f) << "doubled torque must not leave the tyres spinning past their grip";
         EXPECT_LT(on, off - 0.1f);
     },
     false},
    {"with traction control, nitrous from a standstill is not slower",
     [](Tavik_CarControllerV3& car, bool on) {
         car.TCS = true;
         car.useNOS = on;
     },
     TimeTo100, [](float on, float off) { EXPECT_LE(on, off) << "more power must not cost time"; }, false},
    {"counter steering catches a hands-off slide",
     [](Tavik_CarControllerV3& car, bool on) {
         car.useCounterSteering = on;
         car.counterSteeringFactor = 1.0f;
         car.ESP = false;
     },
     HandsOffSlide, [](float on, float off) { EXPECT_LT(on, off - 5.0f) << "the nose comes back to the course"; },
     true},
    {"the steering limiter keeps a fast full-lock turn from sliding",
     [](Tavik_CarControllerV3& car, bool on) {
         car.useSteeringLimiter = on;
         car.counterSteeringFactor = 1.0f;
         car.ESP = false;
     },
     FastTurnSlip, [](float on, float off) { EXPECT_LT(on, 0.92f * off); }, true},
    {"in a spin the steering limiter turns the wheel towards the travel, whichever way the car spins",
     [](Tavik_CarControllerV3& car, bool on) {
         car.useSteeringLimiter = on;
         car.counterSteeringFactor = 1.0f;
         car.ESP = false;
     },
     SpinSteer,
     [](float on, float off) {
         EXPECT_LT(on, -0.1f) << "steering into the spin would tighten it";
         EXPECT_EQ(off, 0.0f) << "hands off, nothing else steers";
     },
     true},
    {"stability control calms a spin, whichever way the car spins",
     [](Tavik_CarControllerV3& car, bool on) { car.ESP = on; }, HandsOffSlide,
     [](float on, float off) { EXPECT_LT(on, off - 3.0f) << "braking the inside wheels would tighten the spin"; },
     true},
    {"the handbrake pulled over the pedal leaves the front brakes on",
     [](Tavik_CarControllerV3& car, bool) {
         car.ABS = false;
         car.ESP = false;
     },
     StoppingLine,
     [](float on, float off) {
         EXPECT_LT(on, 0.75f * off) << "the front wheels keep braking; the handbrake alone stops far later";
         EXPECT_GT(on, 10.0f);
     },
     false},
    {"anti-roll bars flatten the body in a steady turn",
     [](Tavik_CarControllerV3& car, bool on) {
         car.antiRollFrontHorizontal = car.antiRollRearHorizontal = on ? 8000.0f : 0.0f;
         car.ESP = false;
     },
     SteadyTurnRoll,
     [](float on, float off) {
         EXPECT_GT(off, 0.5f) << "the body leans out of the turn";
         EXPECT_LT(on, 0.75f * off);
     },
     true},
};

} // namespace

TEST(CarAssistsTest, EachAssistChangesWhatTheDriverFeels) {
    for (const AssistCase& c : Cases) {
        const float sides[] = {1.0f, -1.0f};
        for (int i = 0; i < (c.mirrored ? 2 : 1); ++i) {
            const float side = sides[i];
            SCOPED_TRACE(::testing::Message() << c.name << (side > 0.0f ? " (right)" : " (left)"));
            const float on = DriveOnce(c, true, side);
            const float off = DriveOnce(c, false, side);
            c.expect(on, off);
        }
    }
}

TEST(CarAssistsTest, AtFullLockTheInnerFrontWheelSteersMoreAndBothTurnsCircleAlike) {
    float radius[2] = {0.0f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        const float side = i == 0 ? 1.0f : -1.0f;
        SCOPED_TRACE(side > 0.0f ? "right" : "left");
        Drive d;
        Tavik_CarControllerV3* car = d.Car(d.world.asphaltStart);
        d.Run(1.0f);
        Cruise(*car, 10.0f);
        Hold(0.2f, 0.0f, side);
        d.Run(2.0f);
        const float inner = InnerFront(*car, side).wheelCollider()->steerAngle() * side;
        const float outer = OuterFront(*car, side).wheelCollider()->steerAngle() * side;
        EXPECT_GT(outer, 0.0f) << "both wheels point into the turn";
        // The inner wheel runs on the tighter circle of the two, so it needs the larger angle.
        EXPECT_GT(inner, 1.15f * outer);
        const float yawRate = car->rigid->GetAngularVelocity().y * side;
        EXPECT_GT(yawRate, 0.2f) << "the car circles the way it is steered";
        EXPECT_LT(car->speed, 20.0f);
        radius[i] = ob::Vec3::Magnitude(car->rigid->GetVelocity()) / std::max(yawRate, 1e-3f);
    }
    EXPECT_NEAR(radius[0], radius[1], 0.05f * radius[0]) << "the left and the right turning circle match";
    EXPECT_LT(radius[0], 12.0f) << "a full-lock turning circle of a road car";
}
