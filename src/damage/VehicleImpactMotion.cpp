/*
 * Remembers a rigid body's motion from before the simulation step, so that contact code can ask
 * how fast a point was moving before the hit. FixedUpdate stores the velocities and centre of mass
 * with the physics time, and GetIncomingPointVelocity uses them only while that time is current.
 */
#include "damage/VehicleImpactMotion.h"

#include "damage/VehicleImpactMath.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/physics/Rigidbody.h"

VehicleImpactMotion* VehicleImpactMotion::Track(ob::Rigidbody* target) {
    if (target == nullptr) {
        return nullptr;
    }
    ob::GameObject* owner = target->GetGameObject();
    auto* motion = owner->GetComponent<VehicleImpactMotion>();
    if (motion == nullptr) {
        motion = owner->AddComponent<VehicleImpactMotion>();
    }
    // Set on a sampler found on the object too, so the latest target replaces the earlier one.
    motion->body = target;
    return motion;
}

void VehicleImpactMotion::Awake() {
    // A body already assigned is kept.
    if (!body) {
        body = GetGameObject()->GetComponent<ob::Rigidbody>();
    }
}

void VehicleImpactMotion::FixedUpdate() {
    ob::Rigidbody* rb = body.Get();
    if (rb == nullptr) {
        return;
    }
    velocity = rb->GetVelocity();
    angularVelocity = rb->GetAngularVelocity();
    center = rb->GetWorldCenterOfMass();
    sampleTime = ob::Time::FixedTime();
}

ob::Vector3 VehicleImpactMotion::GetIncomingPointVelocity(const ob::Vector3& point) const {
    ob::Rigidbody* rb = body.Get();
    if (rb == nullptr) {
        return ob::Vector3(0.0f);
    }
    // Without a sample from this step, as when the sampler was added during a contact, the live
    // velocity is used and may already include that contact.
    if (sampleTime != ob::Time::FixedTime()) {
        return rb->GetPointVelocity(point);
    }
    return VehicleImpactMath::PointVelocity(velocity, angularVelocity, point - center);
}
