#pragma once

// Step-time structures of PhysicsWorld shared by its source files.

#include "platform/physics/Collision.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

namespace ob {

// A pair of colliders touching in a step. Handles, not records, so that callbacks may destroy
// either side.
struct PhysicsWorld::PairState {
    uint64_t key = 0;
    detail::ColliderRecord* recordA = nullptr; // valid during the step that found the pair
    detail::ColliderRecord* recordB = nullptr;
    Ref<Collider> a;
    Ref<Collider> b;
    Ref<Rigidbody> bodyA;
    Ref<Rigidbody> bodyB;
    bool trigger = false;
    bool asleep = false;
    uint32_t firstPoint = 0;
    uint32_t pointCount = 0;
    Vector3 impulse{0.0f};          // on A
    Vector3 relativeVelocity{0.0f}; // B minus A
};

struct PhysicsWorld::BrokenJoint {
    Ref<Joint> joint;
    float value = 0.0f;
};

namespace detail {

// Marks manifold points whose colliders the contact-added callback wrote into the point's
// index/part fields (slot and generation of each side's record).
inline constexpr int TaggedContactPoint = 1 << 20;

// The collider a Bullet callback is about: the nearest shape up the wrapper chain that is one of
// ours (compound children and mesh triangles are wrapped below their collider's shape).
inline ColliderRecord* ColliderOfWrapper(const btCollisionObjectWrapper* wrapper) {
    for (const btCollisionObjectWrapper* w = wrapper; w != nullptr; w = w->m_parent) {
        if (w->getCollisionShape() != nullptr) {
            if (void* p = w->getCollisionShape()->getUserPointer()) {
                return static_cast<ColliderRecord*>(p);
            }
        }
    }
    return nullptr;
}

inline const ObjectInfo* InfoOf(const btCollisionObject* object) {
    return object != nullptr ? static_cast<const ObjectInfo*>(object->getUserPointer()) : nullptr;
}

inline bool SameScale(const Vector3& a, const Vector3& b) {
    Vector3 d = glm::abs(a - b);
    Vector3 m = glm::max(glm::abs(a), glm::abs(b));
    return d.x <= 1e-4f * std::max(1.0f, m.x) && d.y <= 1e-4f * std::max(1.0f, m.y) &&
           d.z <= 1e-4f * std::max(1.0f, m.z);
}

inline bool SameTransform(const btTransform& a, const btTransform& b) {
    if ((a.getOrigin() - b.getOrigin()).length2() > 1e-10f) {
        return false;
    }
    return std::fabs(a.getRotation().dot(b.getRotation())) > 1.0f - 1e-7f;
}

} // namespace detail
} // namespace ob
