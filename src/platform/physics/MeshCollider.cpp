#include "platform/physics/MeshCollider.h"

#include "platform/physics/PhysicsWorld.h"

namespace ob {

void MeshCollider::SetMesh(std::shared_ptr<const CollisionMesh> value) {
    // The same mesh again means its contents changed; a different one may share cooked data.
    bool same = value == mesh;
    mesh = std::move(value);
    if (same) {
        RebuildMesh();
    } else {
        ShapeChanged();
    }
}

void MeshCollider::RebuildMesh() {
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

detail::ShapeDesc MeshCollider::Describe() const {
    detail::ShapeDesc desc;
    desc.kind = detail::ShapeKind::Mesh;
    desc.mesh = mesh;
    desc.convex = convex;
    return desc;
}

} // namespace ob
