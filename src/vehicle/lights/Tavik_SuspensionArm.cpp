/*
 * Poses a part from the height of a wheel, measured in the part's own space. Start records the
 * rest pose and rest height, and each Update rebuilds the pose from them, so nothing accumulates
 * between frames.
 */
#include "vehicle/lights/Tavik_SuspensionArm.h"

#include "platform/core/Transform.h"
#include "vehicle/Tavik_WheelCollider.h"

namespace {

ob::Vector3 AxisVector(Tavik_SuspensionArm::Axis axis) {
    switch (axis) {
    case Tavik_SuspensionArm::Axis::X:
        return ob::Vec3::Right();
    case Tavik_SuspensionArm::Axis::Y:
        return ob::Vec3::Up();
    case Tavik_SuspensionArm::Axis::Z:
        break;
    }
    return ob::Vec3::Forward();
}

} // namespace

float Tavik_SuspensionArm::WheelHeight() const {
    const Tavik_WheelCollider* wheel = wheelcollider.Get();
    Plorin::Rotal::RotalCollider* collider =
        wheel != nullptr ? const_cast<Tavik_WheelCollider*>(wheel)->wheelCollider() : nullptr;
    if (collider == nullptr) {
        // Without a collider the rest height is returned, which makes the travel zero.
        return totalSuspensionDistance;
    }
    ob::Vector3 position;
    ob::Quaternion rotation;
    collider->GetWorldPose(position, rotation);
    return GetTransform()->InverseTransformPoint(position).y;
}

void Tavik_SuspensionArm::Start() {
    orgPos = GetTransform()->GetLocalPosition();
    orgRot = GetTransform()->GetLocalEulerAngles();
    totalSuspensionDistance = WheelHeight();
}

void Tavik_SuspensionArm::Update() {
    if (!wheelcollider) {
        return;
    }
    ob::Transform* t = GetTransform();
    // The rest pose is restored before measuring, since WheelHeight depends on this transform;
    // last frame's movement would otherwise distort the travel.
    t->SetLocalPosition(orgPos);
    t->SetLocalEulerAngles(orgRot);
    const float travel = WheelHeight() - totalSuspensionDistance;
    if (suspensionType == SuspensionType::Position) {
        t->Translate(AxisVector(axis) * travel, ob::Space::Self);
    } else {
        // With the defaults, 0.1 m of rise gives 0.1 * 150 - 30 = -15 degrees, and no travel gives
        // -30.
        t->Rotate(AxisVector(axis), travel * angleFactor - offsetAngle, ob::Space::Self);
    }
}
