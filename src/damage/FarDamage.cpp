#include "damage/FarDamage.h"

#include "damage/WaitingDestroy.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collision.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>
#include <cmath>

void FarDamage::Start() {
    ob::GameObject* go = GetGameObject();
    owner = go->GetComponentInParent<Tavik_CarControllerV3>(true);
    rigid = go->GetComponent<ob::Rigidbody>();
    if (ob::Rigidbody* body = rigid.Get(); body != nullptr && COM) {
        body->SetCenterOfMass(GetTransform()->InverseTransformPoint(COM->GetPosition()));
    }
    ob::ConfigurableJoint* joint = go->GetComponent<ob::ConfigurableJoint>();
    if (joint == nullptr) {
        SetEnabled(false);
        return;
    }
    detachableJoint.joint = joint;
    // Kept now as well: a part that never locks must get its own freedoms back when it loosens,
    // not the all-locked defaults.
    detachableJoint.Store(*joint);
    if (lockAtStart) {
        StartRoutine(LockJoint());
    }
}

ob::Routine FarDamage::LockJoint() {
    co_await ob::WaitFixedStep{};
    ob::ConfigurableJoint* joint = detachableJoint.joint.Get();
    // A hit in the first step may already have loosened or broken the part.
    if (joint == nullptr || broken || strength <= static_cast<float>(loosePoint)) {
        co_return;
    }
    detachableJoint.Store(*joint);
    DetachableJoint::Lock(*joint);
}

void FarDamage::FixedUpdate() {
    // Applied per physics step: a per-frame torque would make the part swing with the frame rate.
    ob::Rigidbody* body = rigid.Get();
    if (broken || body == nullptr || addTorqueAfterLoose == ob::Vector3(0.0f) ||
        strength > static_cast<float>(loosePoint)) {
        return;
    }
    const float forwardSpeed = glm::dot(body->GetVelocity(), GetTransform()->Forward());
    body->AddRelativeTorque(addTorqueAfterLoose * forwardSpeed);
}

void FarDamage::OnCollisionEnter(const ob::Collision& collision) { Damage(collision); }

void FarDamage::Damage(const ob::Collision& collision) {
    // A replayed car takes no damage.
    if (broken || collision.ContactCount() == 0 || (owner && owner->ReplayDepth > 0)) {
        return;
    }
    ob::Transform* t = GetTransform();
    const ob::Vector3 normal = collision.GetContact(0).normal;
    const ob::Vector3 scaled = collision.relativeVelocity * (1.0f - std::fabs(glm::dot(t->Up(), normal)));
    const float length = glm::length(scaled);
    const ob::Vector3 direction = length > NoDirectionLength ? scaled / length : ob::Vector3(0.0f);
    const float headOn = std::fabs(glm::dot(normal, direction));
    for (const ob::ContactPoint& contact : collision.contacts) {
        const float distance = glm::length(t->InverseTransformPoint(contact.point));
        if (distance < DamageReach) {
            strength = std::max(0.0f, strength - headOn * (DamageReach - distance) * DamagePerMetre);
        }
    }
    ob::ConfigurableJoint* joint = detachableJoint.joint.Get();
    if (strength <= static_cast<float>(detachPoint) && joint != nullptr && isDetachable) {
        BreakOff();
    } else if (strength <= static_cast<float>(loosePoint) && joint != nullptr && isBreakable) {
        detachableJoint.Restore(*joint);
    }
}

void FarDamage::BreakOff() {
    broken = true;
    // At once: a deferred removal would hold the part to the car for the rest of the frame.
    ob::DestroyImmediate(detachableJoint.joint.Get());
    detachableJoint.joint = nullptr;
    ob::GameObject* go = GetGameObject();
    GetTransform()->SetParent(nullptr, true);
    Tavik_CarControllerV3* car = owner.Get();
    if (car != nullptr) {
        car->RefreshWheelCollisionPairs(*go);
    }
    auto* lifetime = go->GetComponent<WaitingDestroy>();
    if (lifetime == nullptr) {
        lifetime = go->AddComponent<WaitingDestroy>();
    }
    lifetime->DestroyDetachedPart(car);
}
