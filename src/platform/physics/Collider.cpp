/*
 * Connects a collider component to the physics world through `record`, which is null while the
 * world doesn't hold the collider. Enabling adds it and disabling removes it; in between, setters
 * store their value and mark the record with what has to be redone. Queries first bring the world
 * up to date, then test `record` again before using it. Setters called without a record just
 * store, since the world reads the values when the collider joins.
 */
#include "platform/physics/Collider.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

#include <algorithm>

namespace ob {

using namespace detail;

// `record` is left out on purpose: the copy starts with null and enters the world through its own
// OnEnable, so two colliders never share one record.
Collider::Collider(const Collider& other)
    : Component(other), enabled(other.enabled), isTrigger(other.isTrigger), ownsMaterial(other.ownsMaterial),
      contactOffset(other.contactOffset), material(other.material), excludeLayers(other.excludeLayers) {
    // An owned material is cloned so that edits through one collider don't reach the other; a
    // shared one stays shared.
    if (ownsMaterial && material) {
        material = std::make_shared<PhysicMaterial>(*material);
    }
}

Collider::~Collider() {
    // A record still set here means the world refers to this object, so it must be removed before
    // the memory goes. Find may return null, in which case there is nothing to remove from.
    if (record != nullptr) {
        if (PhysicsWorld* world = PhysicsWorld::Find()) {
            world->RemoveCollider(*this);
        }
    }
}

void Collider::SetEnabled(bool value) {
    if (enabled == value) {
        return;
    }
    // Stored before the activation calls, so IsEnabledSelf already gives the new value while they
    // run.
    enabled = value;
    GameObject* go = GetGameObject();
    // On an inactive or dying object only the flag changes.
    if (go == nullptr || !go->ActiveInHierarchy() || IsDestroying()) {
        return;
    }
    if (value) {
        detail::ActivateComponent(*this);
    } else if (IsActiveAndEnabled()) {
        detail::DeactivateComponent(*this);
    }
}

void Collider::OnEnable() { PhysicsWorld::Get().AddCollider(*this); }

void Collider::OnDisable() {
    if (PhysicsWorld* world = PhysicsWorld::Find()) {
        world->RemoveCollider(*this);
    }
}

// A new parent can mean a different nearest Rigidbody and a different lossy scale, so the
// collider's place is worked out again.
void Collider::OnTransformParentChanged() {
    if (record != nullptr) {
        PhysicsWorld::Get().MarkCollider(record, ColliderPlace);
    }
}

void Collider::OnLayerChanged() {
    if (record != nullptr) {
        PhysicsWorld::Get().MarkCollider(record, ColliderPlace);
    }
}

void Collider::ShapeChanged() {
    if (record != nullptr) {
        // Both flags are set because a new shape must also be placed again.
        PhysicsWorld::Get().MarkCollider(record, ColliderShape | ColliderPlace);
    }
}

void Collider::SetIsTrigger(bool value) {
    if (isTrigger == value) {
        return;
    }
    isTrigger = value;
    if (record != nullptr) {
        PhysicsWorld::Get().MarkCollider(record, ColliderPlace);
    }
}

void Collider::SetContactOffset(float metres) {
    if (!std::isfinite(metres) || metres <= 0.0f) {
        Log::Error("Physics", "contact offset {} of '{}' is not a distance; using 0.0001", metres, GetName());
        metres = 0.0001f;
    }
    // Catches small positive values that pass the test above: 0.00005 becomes 0.0001.
    contactOffset = std::max(metres, 0.0001f);
    if (record != nullptr) {
        PhysicsWorld::Get().MarkCollider(record, ColliderPlace);
    }
}

// Clearing `ownsMaterial` makes the next GetMaterial call copy the new material instead of editing
// the shared one. Null is accepted and stands for the default material.
void Collider::SetSharedMaterial(std::shared_ptr<PhysicMaterial> value) {
    material = std::move(value);
    ownsMaterial = false;
}

// Even reading through this call makes a private copy, after which edits to the shared material no
// longer arrive. Don't hold the reference across SetSharedMaterial, which lets go of the copy.
PhysicMaterial& Collider::GetMaterial() {
    if (!ownsMaterial || !material) {
        material = std::make_shared<PhysicMaterial>(material ? *material : PhysicMaterial::Default());
        ownsMaterial = true;
    }
    return *material;
}

void Collider::SetExcludeLayers(LayerMask value) {
    if (excludeLayers == value) {
        return;
    }
    excludeLayers = value;
    if (record != nullptr) {
        PhysicsWorld::Get().MarkCollider(record, ColliderPlace);
    }
}

Bounds Collider::GetBounds() const {
    PhysicsWorld* world = PhysicsWorld::Find();
    if (world == nullptr || record == nullptr) {
        return {};
    }
    world->Flush();
    // Flush applies pending changes, so the record is tested again rather than trusted from
    // before.
    return record != nullptr ? world->ColliderBounds(*record) : Bounds{};
}

Rigidbody* Collider::GetAttachedRigidbody() const {
    PhysicsWorld* world = PhysicsWorld::Find();
    if (world == nullptr || record == nullptr) {
        return nullptr;
    }
    world->Flush();
    // A static collider has a record but no body, which also gives null.
    return record != nullptr && record->body != nullptr ? record->body->rb : nullptr;
}

Vector3 Collider::ClosestPoint(const Vector3& position) const {
    PhysicsWorld* world = PhysicsWorld::Find();
    if (world == nullptr || record == nullptr) {
        return position;
    }
    world->Flush();
    // A position that isn't finite comes back unchanged instead of reaching the shape query.
    if (record == nullptr || !record->attached || !Vec3::IsFinite(position)) {
        return position;
    }
    return world->ClosestPointOnShape(*record, world->ShapeWorldTransform(*record), position);
}

Vector3 Collider::ClosestPointOnBounds(const Vector3& position) const {
    Bounds b = GetBounds();
    // Clamps each component separately: for a box from 0 to 1 on every axis, (2, 0.5, -1) gives
    // (1, 0.5, 0).
    return glm::clamp(position, b.Min(), b.Max());
}

bool Collider::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance) const {
    PhysicsWorld* world = PhysicsWorld::Find();
    if (world == nullptr || record == nullptr) {
        return false;
    }
    // `hit` is left untouched when the collider isn't in the world, so read it only after a true
    // result.
    world->PrepareQuery();
    return record != nullptr && world->RaycastCollider(*record, origin, direction, maxDistance, hit);
}

} // namespace ob
