#pragma once

#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"

#include <span>

namespace damage_test {

// A hand-made contact between real colliders, as the physics world reports it to the car: one
// point, pushed along `normal` with `impulse` (N·s) at a closing speed of 10 m/s.
struct HandMadeContact {
    ob::ContactPoint point{};
    ob::Collision collision;

    HandMadeContact(ob::Collider& own, ob::Collider& other, const ob::Vector3& at, const ob::Vector3& normal,
                    float impulse) {
        point.point = at;
        point.normal = normal;
        point.thisCollider = &own;
        point.otherCollider = &other;
        collision.collider = &other;
        collision.rigidbody = other.GetAttachedRigidbody();
        collision.thisCollider = &own;
        collision.thisRigidbody = own.GetAttachedRigidbody();
        collision.contacts = std::span<const ob::ContactPoint>(&point, 1);
        collision.impulse = normal * impulse;
        collision.relativeVelocity = normal * 10.0f;
    }
    HandMadeContact(const HandMadeContact&) = delete;
    HandMadeContact& operator=(const HandMadeContact&) = delete;
};

} // namespace damage_test
