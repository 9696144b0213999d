/*
 * Finds the ground under a wheel by sweeping a generated cylinder through the physics scene.
 * Initialize must run first, as it creates the body and shape that Cast needs; UpdateMesh then
 * gives the shape its geometry and SetPose places it before a sweep. The colliders collected from
 * the vehicle are kept in a list for walking and a set for lookup, and both serve to keep ignored
 * pairs in step with the hierarchy. Cast filters its hits again through Valid, by layer and by
 * ancestry.
 */
#include "vehicle/rotal/CylinderCaster.h"

#include "core/PhysicsTransformSync.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

#include <cmath>
#include <numbers>

namespace Plorin::Rotal {

void CylinderCaster::Initialize(ob::Transform* vehicleRoot) {
    // A live body marks the setup as done.
    if (body) {
        return;
    }
    ob::GameObject* go = GetGameObject();
    owner = vehicleRoot;
    cachedTransform = GetTransform();
    ob::Rigidbody* rb = go->GetComponent<ob::Rigidbody>();
    if (rb == nullptr) {
        rb = go->AddComponent<ob::Rigidbody>();
    }
    rb->SetIsKinematic(true);
    rb->SetUseGravity(false);
    body = rb;
    ob::MeshCollider* collider = go->GetComponent<ob::MeshCollider>();
    if (collider == nullptr) {
        collider = go->AddComponent<ob::MeshCollider>();
    }
    collider->SetConvex(true);
    collider->SetIsTrigger(true);
    shape = collider;

    ownColliders.clear();
    ownColliderSet.clear();
    if (vehicleRoot != nullptr) {
        for (ob::Collider* c : vehicleRoot->GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
            // Collected after the shape was added, so the list can hold the caster's own collider;
            // the pair loops skip it.
            ownColliders.emplace_back(c);
            ownColliderSet.emplace(c);
        }
    }
    IgnoreOwnColliders();
}

void CylinderCaster::IgnoreOwnColliders() {
    ob::MeshCollider* self = shape.Get();
    ob::Transform* root = owner.Get();
    if (self == nullptr) {
        return;
    }
    for (const ob::Ref<ob::Collider>& ref : ownColliders) {
        ob::Collider* c = ref.Get();
        if (c == nullptr || c == self) {
            continue;
        }
        // Ownership is read from the hierarchy at each call, so a part that left the root collides
        // again. If the root itself is gone, every listed pair is restored.
        bool stillOwn = root != nullptr && c->GetTransform()->IsChildOf(root);
        ob::Physics::IgnoreCollision(self, c, stillOwn);
    }
}

void CylinderCaster::RefreshCollisionPairs(const std::vector<ob::Collider*>& colliders) {
    ob::MeshCollider* self = shape.Get();
    ob::Transform* root = owner.Get();
    if (self == nullptr) {
        return;
    }
    for (ob::Collider* c : colliders) {
        // Colliders outside the set collected by Initialize are passed over, so pairs with foreign
        // objects are never altered here.
        if (c == nullptr || c == self || !ownColliderSet.contains(ob::Ref<ob::Collider>(c))) {
            continue;
        }
        ob::Physics::IgnoreCollision(self, c, root != nullptr && c->GetTransform()->IsChildOf(root));
    }
}

void CylinderCaster::SetPose(const ob::Vector3& position, const ob::Quaternion& rotation) {
    // The body's teleports move the transform with it.
    if (ob::Rigidbody* rb = body.Get()) {
        rb->SetPosition(position);
        rb->SetRotation(rotation);
    } else {
        GetTransform()->SetPositionAndRotation(position, rotation);
    }
}

bool CylinderCaster::Valid(const ob::RaycastHit& hit, ob::LayerMask mask) const {
    ob::Collider* c = hit.collider.Get();
    if (c == nullptr || !mask.Contains(c->GetGameObject()->GetLayer())) {
        return false;
    }
    ob::Transform* root = owner.Get();
    // With no owner, any collider on an accepted layer counts.
    return root == nullptr || !c->GetTransform()->IsChildOf(root);
}

bool CylinderCaster::Cast(const ob::Vector3& direction, ob::RaycastHit& hit, float distance, ob::LayerMask mask,
                          ob::QueryTriggerInteraction triggers) {
    hit = ob::RaycastHit{};
    ob::Rigidbody* rb = body.Get();
    ob::MeshCollider* self = shape.Get();
    // An empty mask could accept no hit, so the sweep is spared.
    if (mask.value == 0 || rb == nullptr || self == nullptr) {
        return false;
    }
    PhysicsTransformSync::BeforeQuery();
    int32_t maskBits = static_cast<int32_t>(mask.value);
    if (maskBits != appliedMask) {
        // The shape excludes the complement of the mask, so the sweep can pass over unwanted
        // layers by itself. It is written only when the mask differs from the last one applied.
        self->SetExcludeLayers(ob::LayerMask{~mask.value});
        appliedMask = maskBits;
    }
    if (!rb->SweepTest(direction, hit, distance, triggers)) {
        // Nothing at all in reach: the full list would be empty too.
        hit = ob::RaycastHit{};
        return false;
    }
    if (Valid(hit, mask)) {
        return true;
    }
    ++FallbackQueries;
    // Reached when the single sweep hit something that Valid rejects, which may hide usable ground
    // behind it. The first entry that passes is taken, so the order of the list decides between
    // several.
    for (const ob::RaycastHit& candidate : rb->SweepTestAll(direction, distance, triggers)) {
        if (Valid(candidate, mask)) {
            hit = candidate;
            return true;
        }
    }
    hit = ob::RaycastHit{};
    return false;
}

void CylinderCaster::UpdateMesh() {
    ob::MeshCollider* self = shape.Get();
    const int n = std::clamp(Resolution, 8, 32);
    // The clamped count is compared, so changing Resolution from 4 to 8 builds nothing new.
    if (mesh && builtRadius == Radius && builtWidth == Width && builtResolution == n) {
        return;
    }
    auto built = std::make_shared<ob::CollisionMesh>();
    // Two rims of n points and two cap centres: 12 segments give 26 positions.
    built->positions.resize(static_cast<size_t>(2 * n + 2));
    const float half = Width * 0.5f;
    for (int i = 0; i < n; ++i) {
        float theta = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / static_cast<float>(n);
        float y = Radius * std::sin(theta);
        float z = Radius * std::cos(theta);
        // Even indices lie on the -X rim and odd ones on the +X rim, so point i of the circle is
        // the pair 2i and 2i + 1.
        built->positions[static_cast<size_t>(2 * i)] = {-half, y, z};
        built->positions[static_cast<size_t>(2 * i + 1)] = {half, y, z};
    }
    built->positions[static_cast<size_t>(2 * n)] = {-half, 0.0f, 0.0f};
    built->positions[static_cast<size_t>(2 * n + 1)] = {half, 0.0f, 0.0f};
    built->indices.reserve(static_cast<size_t>(12 * n));
    const auto u = [](int v) { return static_cast<uint32_t>(v); };
    for (int i = 0; i < n; ++i) {
        int a = 2 * i;
        // The last segment wraps to the first pair: with n = 12 and i = 11, a is 22 and g is 0.
        int g = i + 1 < n ? 2 * i + 2 : 0;
        // Four triangles a segment: two for the tread and one for each cap, hence the 12 * n
        // indices reserved above.
        built->indices.insert(built->indices.end(), {u(a), u(g), u(a + 1), u(a + 1), u(g), u(g + 1), u(2 * n), u(g),
                                                     u(a), u(2 * n + 1), u(a + 1), u(g + 1)});
    }
    mesh = std::move(built);
    builtRadius = Radius;
    builtWidth = Width;
    builtResolution = n;
    if (self != nullptr) {
        self->SetMesh(mesh);
        // The ignored pairs are set again after each mesh change, so they hold for the new shape.
        IgnoreOwnColliders();
    }
}

void CylinderCaster::Awake() {
    // A copy made by Instantiate has its handles pointed at the copied colliders only after the set
    // was copied, so the set is built again from the list.
    ownColliderSet.clear();
    for (const ob::Ref<ob::Collider>& c : ownColliders) {
        ownColliderSet.insert(c);
    }
}

void CylinderCaster::OnEnable() {
    // Before Initialize there is no body and there are no pairs to restore.
    if (body) {
        IgnoreOwnColliders();
    }
}

void CylinderCaster::OnDestroy() { mesh.reset(); }

} // namespace Plorin::Rotal
