/*
 * Turns one joint's rotation error into a wanted relative spin, then turns the gap between wanted
 * and actual spin into a capped angular impulse. It holds no state, so each step depends on its
 * input alone.
 */
#include "occupants/SeatPoseResistance.h"

#include <algorithm>
#include <cmath>

float SeatPoseResistance::InverseInertia(const Inertia& inertia, const ob::Vector3& axis) {
    const ob::Vector3 local = glm::inverse(inertia.rotation * inertia.tensorRotation) * axis;
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        sum += local[i] * local[i] / std::max(inertia.moments[i], MinMoment);
    }
    return sum;
}

SeatPoseResistance::Result SeatPoseResistance::Compute(const Input& input) {
    Result result;
    const ob::Quaternion target = input.connectedRotation * input.restRotation;
    ob::Quaternion error = glm::normalize(target * glm::inverse(input.bodyRotation));
    // q and −q are the same rotation; w >= 0 picks the shorter way, so 350° is corrected as 10°
    // backwards.
    if (error.w < 0.0f) {
        error = -error;
    }
    // From the vector part: acos of a float w reads every angle under about 0.03° as zero.
    const float sinHalf = glm::length(ob::Vector3(error.x, error.y, error.z));
    const float angle = 2.0f * std::atan2(sinHalf, error.w);
    if (angle > glm::radians(RestAngleDegrees) && sinHalf > 0.0f) {
        const ob::Vector3 axis = ob::Vector3(error.x, error.y, error.z) / sinHalf;
        const float gain = input.isArm ? ArmGain : Gain;
        const float cap = input.isArm ? ArmSpinCap : SpinCap;
        // An error of 0.1 rad asks for 2.8 rad/s; from about 0.143 rad the cap of 4 holds.
        result.desiredSpin = axis * std::min(angle * gain, cap);
    }
    const ob::Vector3 spinError = result.desiredSpin - (input.bodySpin - input.connectedSpin);
    const float size = glm::length(spinError);
    // The negated test also catches NaN, which returns a zero impulse.
    if (!(size >= MinSpinError)) {
        return result;
    }
    const ob::Vector3 n = spinError / size;
    const float k =
        std::max(InverseInertia(input.bodyInertia, n) + InverseInertia(input.connectedInertia, n), MinInverseInertia);
    // At dt 0.015 this is about 0.51, so one step removes 49 % of the spin error, or 14 % for
    // arms.
    const float decay = std::exp(-(input.isArm ? ArmDecay : Decay) * input.dt);
    const float cap = input.dt * input.torque * input.poseStrength * (input.totalMass / ReferenceMass);
    const float impulse = std::min((1.0f - decay) * size / k, std::max(cap, 0.0f));
    result.impulse = n * impulse;
    return result;
}
