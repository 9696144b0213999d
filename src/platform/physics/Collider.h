#pragma once

#include "platform/core/Component.h"
#include "platform/core/Layers.h"
#include "platform/core/Math.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/PhysicMaterial.h"
#include "platform/physics/PhysicsTypes.h"

#include <memory>

namespace ob {

class Rigidbody;
class PhysicsWorld;

namespace detail {
struct ColliderRecord;

enum class ShapeKind { Box, Sphere, Capsule, Mesh };

// What a collider asks the world to build, in the collider's local space (before its scale).
struct ShapeDesc {
    ShapeKind kind = ShapeKind::Box;
    Vector3 center{0.0f};
    Vector3 size{1.0f};
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1;
    std::shared_ptr<const CollisionMesh> mesh;
    bool convex = false;
};
} // namespace detail

// The base of every collider. A collider joins the compound shape of the nearest Rigidbody at or
// above its object (with its pose relative to that body and its lossy scale); without one it is
// static. Changes take effect before the next step or query; callbacks may change colliders freely
// (the world applies the changes after delivery).
// Callbacks go, after each step, to the active behaviours of the collider's object and of its body's
// object: OnCollisionEnter/Stay/Exit per pair of touching colliders (within their contact offsets)
// of which at least one has a body (kinematic bodies too); OnTriggerEnter/Stay/Exit per pair that
// overlaps where one side is a trigger and at least one side has a body (two static colliders never
// meet). Stay is skipped while both sides sleep. A pair whose collider is disabled or destroyed gets
// its Exit on the next step; a trigger Exit needs the other collider alive (it is passed by reference).
class Collider : public Component {
public:
    ~Collider() override;

    bool IsEnabledSelf() const override { return enabled; }
    bool IsEnabled() const { return enabled; }
    // A disabled collider leaves the world (its touching pairs get Exit on the next step).
    void SetEnabled(bool value);

    bool IsTrigger() const { return isTrigger; }
    void SetIsTrigger(bool value);
    // Distance (m) at which contacts start being reported and solved; at least 0.0001.
    float GetContactOffset() const { return contactOffset; }
    void SetContactOffset(float metres);

    // The shared material (null: PhysicMaterial::Default()). Edits to it reach every collider using it.
    const std::shared_ptr<PhysicMaterial>& GetSharedMaterial() const { return material; }
    void SetSharedMaterial(std::shared_ptr<PhysicMaterial> value);
    // This collider's own material: copied from the shared one on first use, then only its own.
    PhysicMaterial& GetMaterial();

    // Layers whose colliders this one never touches (contacts and triggers; queries ignore it).
    LayerMask GetExcludeLayers() const { return excludeLayers; }
    void SetExcludeLayers(LayerMask value);

    // World-space box around the collider as the physics world holds it; empty when not in the world.
    Bounds GetBounds() const;
    // The body whose compound this collider is part of, or null when static or not in the world.
    Rigidbody* GetAttachedRigidbody() const;
    // The point of the collider nearest to `position` (itself when inside). Boxes, spheres, capsules
    // and convex meshes; other shapes return `position` with a log line.
    Vector3 ClosestPoint(const Vector3& position) const;
    // The point of GetBounds() nearest to `position`.
    Vector3 ClosestPointOnBounds(const Vector3& position) const;
    // A ray against this collider alone; triggers answer too.
    bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance) const;

    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override;
    void OnLayerChanged() override;

    // The shape to build; for the world.
    virtual detail::ShapeDesc Describe() const = 0;

protected:
    Collider() = default;
    Collider(const Collider& other);
    // Subclasses call this when a value of their shape changed.
    void ShapeChanged();

private:
    friend class PhysicsWorld;
    bool enabled = true;
    bool isTrigger = false;
    bool ownsMaterial = false;
    float contactOffset = 0.01f;
    std::shared_ptr<PhysicMaterial> material;
    LayerMask excludeLayers{0};
    detail::ColliderRecord* record = nullptr;
};

} // namespace ob
