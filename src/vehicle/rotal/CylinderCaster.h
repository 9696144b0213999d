#pragma once

#include "platform/core/Component.h"
#include "platform/core/Layers.h"
#include "platform/core/Math.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/physics/Rigidbody.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace Plorin::Rotal {

// The sweep shape of one wheel: a kinematic body with a convex, trigger cylinder shaped like the
// tyre (axle along local X), on a child object "CylinderCast" of the wheel. Its shape never touches
// the car's own colliders; sweeps report ground only.
class CylinderCaster final : public ob::Component {
    OB_COMPONENT(CylinderCaster)

    CylinderCaster() = default;

    // Once: keeps `vehicleRoot` as the owner (the car body's transform), makes the body kinematic
    // without gravity and the shape a convex trigger, takes every collider under the owner (inactive
    // ones too) as the car's own and ignores them. Later calls do nothing.
    void Initialize(ob::Transform* vehicleRoot);
    // Ignores the pairs of the shape with each own collider that is still under the owner and pairs
    // again those that left it (a torn-off part).
    void IgnoreOwnColliders();
    // The same, for the listed colliders that are own colliders.
    void RefreshCollisionPairs(const std::vector<ob::Collider*>& colliders);
    // Moves the object and its body to the pose at once.
    void SetPose(const ob::Vector3& position, const ob::Quaternion& rotation);
    // Sweeps the cylinder from its pose along `direction` (unit) over `distance` metres against the
    // layers of `mask`; the nearest hit on a collider that is not the car's own. Counts
    // FallbackQueries when the nearest hit was unusable (the car's own collider, an excluded layer)
    // and the full hit list had to be read.
    bool Cast(const ob::Vector3& direction, ob::RaycastHit& hit, float distance, ob::LayerMask mask,
              ob::QueryTriggerInteraction triggers);
    // The hit has a collider on a layer of `mask` that is not below the owner.
    bool Valid(const ob::RaycastHit& hit, ob::LayerMask mask) const;
    // Builds the cylinder for Radius, Width and Resolution (8 .. 32 segments) when it changed.
    void UpdateMesh();

    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;

    float Radius = 0.3f;
    float Width = 0.2f;
    int32_t Resolution = 12;
    int32_t FallbackQueries = 0;

    ob::Rigidbody* Body() const { return body.Get(); }
    ob::MeshCollider* Shape() const { return shape.Get(); }

private:
    ob::Ref<ob::Rigidbody> body;
    ob::Ref<ob::Transform> cachedTransform;
    ob::Ref<ob::MeshCollider> shape;
    std::shared_ptr<ob::CollisionMesh> mesh;
    ob::Ref<ob::Transform> owner;
    std::vector<ob::Ref<ob::Collider>> ownColliders;
    std::unordered_set<ob::Ref<ob::Collider>> ownColliderSet;
    float builtRadius = 0.0f;
    float builtWidth = 0.0f;
    int32_t builtResolution = 0;
    int32_t appliedMask = INT32_MIN;
};

} // namespace Plorin::Rotal
