#pragma once

#include "platform/core/Math.h"

// The maths of an occupant's pose resistance: the angular impulse that pulls one joint's body back
// towards its seated rest rotation relative to the body it hangs on, without any engine object, so
// that the rules (dead band, spin caps, impulse cap) can be checked on their own.
struct SeatPoseResistance {
    // Angles under this count as "at rest": only the relative spin is damped.
    static constexpr float RestAngleDegrees = 0.01f;
    // Relative spin asked for per radian of error (rad/s per rad), and its cap (rad/s).
    static constexpr float Gain = 28.0f;
    static constexpr float SpinCap = 4.0f;
    // Arms are loose: a weaker pull and a lower cap, so they swing rather than snap back.
    static constexpr float ArmGain = 4.0f;
    static constexpr float ArmSpinCap = 2.0f;
    // Per-second decay rates of the spin error the impulse removes in one step.
    static constexpr float Decay = 45.0f;
    static constexpr float ArmDecay = 10.0f;
    // Spin errors under this (rad/s) are left alone.
    static constexpr float MinSpinError = 0.001f;
    // Lower bounds of an effective inverse inertia and of a principal moment (kg·m²).
    static constexpr float MinInverseInertia = 1e-4f;
    static constexpr float MinMoment = 1e-4f;
    // The mass the joint strengths were tuned for (kg).
    static constexpr float ReferenceMass = 75.0f;

    // The mass distribution of one body as the world sees it.
    struct Inertia {
        ob::Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};       // the body's world rotation
        ob::Quaternion tensorRotation{1.0f, 0.0f, 0.0f, 0.0f}; // its principal axes relative to the body
        ob::Vector3 moments{1.0f};                             // principal moments, kg·m²
    };

    struct Input {
        ob::Quaternion bodyRotation{1.0f, 0.0f, 0.0f, 0.0f};      // world rotation of the joint's body
        ob::Quaternion connectedRotation{1.0f, 0.0f, 0.0f, 0.0f}; // world rotation of the body it hangs on
        ob::Quaternion restRotation{1.0f, 0.0f, 0.0f, 0.0f};      // body relative to connected when seated
        ob::Vector3 bodySpin{0.0f};                               // rad/s, world
        ob::Vector3 connectedSpin{0.0f};                          // rad/s, world
        Inertia bodyInertia, connectedInertia;
        bool isArm = false;
        float torque = 0.0f;       // the joint's strength (N·m at ReferenceMass and strength 1)
        float poseStrength = 1.0f; // the occupant's scale of every strength, >= 0
        float totalMass = 75.0f;   // the occupant's mass, kg
        float dt = 0.015f;         // the physics step, s
    };

    struct Result {
        ob::Vector3 desiredSpin{0.0f}; // relative spin (body − connected) asked for, rad/s
        ob::Vector3 impulse{0.0f};     // angular impulse for the body (N·m·s); the connected body gets −impulse
    };

    // The impulse of one step for one joint.
    static Result Compute(const Input& input);
    // Σ axisᵢ² / max(Iᵢ, MinMoment) with `axis` carried into the body's principal frame: the
    // inverse inertia the body shows to a torque about `axis` (world, unit length).
    static float InverseInertia(const Inertia& inertia, const ob::Vector3& axis);
};
