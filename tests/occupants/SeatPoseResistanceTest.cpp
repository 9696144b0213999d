#include "occupants/SeatPoseResistance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using R = SeatPoseResistance;

R::Input Joint(float errorDegrees, bool arm = false) {
    R::Input in;
    in.bodyRotation = ob::Quat::Euler(errorDegrees, 0.0f, 0.0f);
    in.restRotation = ob::Quat::Identity();
    in.connectedRotation = ob::Quat::Identity();
    in.bodyInertia.moments = ob::Vector3(0.05f);
    in.connectedInertia.moments = ob::Vector3(0.5f);
    in.isArm = arm;
    in.torque = 56.0f;
    return in;
}

TEST(SeatPoseResistanceTest, AnErrorInsideTheDeadBandOnlyDampsTheRelativeSpin) {
    R::Input in = Joint(0.005f);
    in.bodySpin = {0.0f, 0.3f, 0.0f};
    in.connectedSpin = {0.0f, 0.1f, 0.0f};
    const R::Result out = R::Compute(in);
    EXPECT_EQ(out.desiredSpin, ob::Vector3(0.0f));
    // Against the relative spin (body faster about +Y than the body it hangs on), nothing else.
    EXPECT_LT(out.impulse.y, 0.0f);
    EXPECT_NEAR(out.impulse.x, 0.0f, 1e-7f);
    EXPECT_NEAR(out.impulse.z, 0.0f, 1e-7f);
    // Above the dead band the same joint is pulled back too.
    EXPECT_GT(glm::length(R::Compute(Joint(0.02f)).desiredSpin), 0.0f);
}

TEST(SeatPoseResistanceTest, DesiredSpinFollowsTheGainUpToTheCap) {
    struct Case {
        float degrees;
        bool arm;
        float spin;
    };
    const Case cases[] = {
        {2.0f, false, glm::radians(2.0f) * 28.0f}, // under the cap: angle × gain
        {90.0f, false, 4.0f},                      // body joints at most 4 rad/s
        {2.0f, true, glm::radians(2.0f) * 4.0f},   // arms pull with gain 4
        {90.0f, true, 2.0f},                       // an arm never asks for more than 2 rad/s
        {179.0f, true, 2.0f},
    };
    for (const Case& c : cases) {
        const R::Result out = R::Compute(Joint(c.degrees, c.arm));
        EXPECT_NEAR(glm::length(out.desiredSpin), c.spin, 1e-4f) << c.degrees << (c.arm ? " arm" : "");
        // The pull turns the body back: its error is +X, so the asked spin is −X.
        EXPECT_LT(out.desiredSpin.x, 0.0f);
    }
}

TEST(SeatPoseResistanceTest, ImpulseRemovesItsShareOfTheSpinErrorUpToTheStrengthCap) {
    // Small error: uncapped, (1 − e^(−45 dt)) × |e| / k.
    R::Input in = Joint(0.0f);
    in.bodySpin = {0.0f, 0.0f, 0.01f};
    const float k = 1.0f / 0.05f + 1.0f / 0.5f;
    const float expected = (1.0f - std::exp(-45.0f * in.dt)) * 0.01f / k;
    EXPECT_NEAR(glm::length(R::Compute(in).impulse), expected, 1e-7f);
    in.isArm = true;
    EXPECT_NEAR(glm::length(R::Compute(in).impulse), (1.0f - std::exp(-10.0f * in.dt)) * 0.01f / k, 1e-7f);

    // Large error: capped at dt × Torque × poseStrength × totalMass / 75.
    struct Case {
        float poseStrength, totalMass;
    };
    for (const Case c : {Case{1.0f, 75.0f}, Case{0.5f, 75.0f}, Case{1.0f, 150.0f}}) {
        R::Input big = Joint(60.0f);
        big.bodySpin = {100.0f, 0.0f, 0.0f};
        big.poseStrength = c.poseStrength;
        big.totalMass = c.totalMass;
        EXPECT_NEAR(glm::length(R::Compute(big).impulse), big.dt * 56.0f * c.poseStrength * c.totalMass / 75.0f, 1e-5f);
    }
    R::Input none = Joint(60.0f);
    none.poseStrength = 0.0f;
    EXPECT_EQ(R::Compute(none).impulse, ob::Vector3(0.0f));
}

TEST(SeatPoseResistanceTest, InverseInertiaReadsThePrincipalFrameOfTheBody) {
    R::Inertia inertia;
    inertia.moments = {0.1f, 0.4f, 2.0f};
    EXPECT_NEAR(R::InverseInertia(inertia, {1, 0, 0}), 10.0f, 1e-4f);
    // The body turned 90° about Z: world X lies along its principal Y.
    inertia.rotation = ob::Quat::Euler(0.0f, 0.0f, 90.0f);
    EXPECT_NEAR(R::InverseInertia(inertia, {1, 0, 0}), 2.5f, 1e-4f);
    // The tensor's own rotation turns it back.
    inertia.tensorRotation = ob::Quat::Euler(0.0f, 0.0f, -90.0f);
    EXPECT_NEAR(R::InverseInertia(inertia, {1, 0, 0}), 10.0f, 1e-4f);
    // A vanishing moment is read as 1e-4.
    R::Inertia thin;
    thin.moments = {0.0f, 1.0f, 1.0f};
    EXPECT_NEAR(R::InverseInertia(thin, {1, 0, 0}), 1e4f, 1.0f);
}

} // namespace
