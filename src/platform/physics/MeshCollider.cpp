/*
 * Hands a triangle mesh to the physics world as a shape description and reports when that shape is
 * out of date. The setters store the new value first and call ShapeChanged last, while the bounds
 * are worked out on demand and kept until the mesh is given or rebuilt.
 */
#include "platform/physics/MeshCollider.h"

#include "platform/physics/PhysicsWorld.h"

namespace ob {

void MeshCollider::SetMesh(std::shared_ptr<const CollisionMesh> value) {
    // The same mesh again means its contents changed; a different one may share cooked data.
    bool same = value == mesh;
    // The comparison above has to come first, since the move leaves `value` empty.
    mesh = std::move(value);
    meshBoundsValid = false;
    if (same) {
        RebuildMesh();
    } else {
        ShapeChanged();
    }
}

void MeshCollider::RebuildMesh() {
    meshBoundsValid = false;
    // The world is looked up with Find and may be null, in which case there is nothing to forget.
    if (PhysicsWorld* world = PhysicsWorld::Find(); world != nullptr && mesh) {
        world->ForgetMesh(mesh.get());
    }
    ShapeChanged();
}

void MeshCollider::SetConvex(bool value) {
    if (convex == value) {
        return;
    }
    convex = value;
    ShapeChanged();
}

Bounds MeshCollider::GetMeshBounds() const {
    if (!meshBoundsValid) {
        meshBounds = {};
        if (mesh && !mesh->positions.empty()) {
            Vector3 lo = mesh->positions.front();
            Vector3 hi = lo;
            for (const Vector3& p : mesh->positions) {
                lo = glm::min(lo, p);
                hi = glm::max(hi, p);
            }
            meshBounds.SetMinMax(lo, hi);
        }
        // Set for a missing or empty mesh too, so its empty bounds are also cached.
        meshBoundsValid = true;
    }
    return meshBounds;
}

detail::ShapeDesc MeshCollider::Describe() const {
    detail::ShapeDesc desc;
    desc.kind = detail::ShapeKind::Mesh;
    desc.mesh = mesh;
    desc.convex = convex;
    return desc;
}

} // namespace ob
