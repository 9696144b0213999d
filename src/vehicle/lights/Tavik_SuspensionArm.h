#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

class Tavik_WheelCollider;

// A suspension part that moves with its wheel's travel: it slides along, or turns about, one of
// its own axes by how far the wheel has risen (positive) or dropped since start.
class Tavik_SuspensionArm : public ob::Behaviour {
    OB_COMPONENT(Tavik_SuspensionArm)

    enum class SuspensionType { Position = 0, Rotation = 1 };
    enum class Axis { X = 0, Y = 1, Z = 2 };

    Tavik_SuspensionArm() = default;

    // Authored.
    ob::Ref<Tavik_WheelCollider> wheelcollider; // the wheel it follows
    SuspensionType suspensionType = SuspensionType::Rotation;
    Axis axis = Axis::X;        // its own right, up or forward axis
    float offsetAngle = 30.0f;  // Rotation: degrees taken off the turn
    float angleFactor = 150.0f; // Rotation: degrees per metre of travel

    // Running.
    ob::Vector3 orgPos{0.0f};             // local position at start
    ob::Vector3 orgRot{0.0f};             // local Euler angles at start, degrees
    float totalSuspensionDistance = 0.0f; // the wheel's height in the arm's space at start, m

    void Start() override;
    void Update() override;

private:
    float WheelHeight() const;
};
