#pragma once

#include "platform/core/Math.h"

#include <span>

namespace ob {

class Collider;
class GameObject;
class Rigidbody;
class Transform;

// One contact point of a collision, seen from the collider receiving the callback.
struct ContactPoint {
    Vector3 point{0.0f};     // midway between the two surfaces, world space
    Vector3 normal{0.0f};    // unit, pointing from the other collider towards this one
    float separation = 0.0f; // metres between the surfaces; negative while they overlap
    float impulse = 0.0f;    // impulse the solver applied along the normal this step, N·s
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

// What OnCollisionEnter/Stay/Exit receive: one pair of colliders seen from one side. Pointers are
// valid during the callback only (keep a Ref for longer); on Exit the other side may already be
// gone (null) and there are no contact points.
class Collision {
public:
    Collider* collider = nullptr;   // the other collider
    Rigidbody* rigidbody = nullptr; // the other collider's body, null when static
    Collider* thisCollider = nullptr;
    Rigidbody* thisRigidbody = nullptr; // null when this collider is static
    std::span<const ContactPoint> contacts;
    // Sum of the solver's impulses over the contact points along their normals, as applied to this
    // side (N·s); divide by the fixed step for a force.
    Vector3 impulse{0.0f};
    // Velocity of the other body minus that of this body before the solver ran (m/s; a static
    // side counts as still).
    Vector3 relativeVelocity{0.0f};

    int ContactCount() const { return static_cast<int>(contacts.size()); }
    const ContactPoint& GetContact(int index) const { return contacts[static_cast<size_t>(index)]; }
    // The other collider's object and transform; null when it is gone.
    GameObject* GetGameObject() const;
    Transform* GetTransform() const;
};

} // namespace ob
