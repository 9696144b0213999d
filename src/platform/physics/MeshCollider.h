#pragma once

#include "platform/core/Bounds.h"
#include "platform/physics/Collider.h"

#include <memory>

namespace ob {

// Triangles of a CollisionMesh. Convex: the convex hull of the positions (works on moving bodies and
// as a trigger). Not convex: the triangles themselves; static ones use a bounding-volume tree, ones on
// a Rigidbody use GImpact (slower, logged once for dynamic bodies). Changing the mesh rebuilds the
// shape before the next step and keeps the body's motion.
class MeshCollider final : public Collider {
    OB_COMPONENT(MeshCollider)

    MeshCollider() = default;

    const std::shared_ptr<const CollisionMesh>& GetMesh() const { return mesh; }
    // Giving the same mesh again counts as "its contents changed" and rebuilds the shape. Empty or
    // non-finite meshes are logged; bad triangles are skipped, and a mesh with none leaves the
    // collider without a shape.
    void SetMesh(std::shared_ptr<const CollisionMesh> value);
    // Cooks the current mesh again (after it was changed in place).
    void RebuildMesh();
    bool IsConvex() const { return convex; }
    void SetConvex(bool value);
    // The box of the mesh's positions in the collider's local space (empty at the origin without
    // positions); worked out once per mesh given, so per-step callers need not walk the vertices.
    Bounds GetMeshBounds() const;

    detail::ShapeDesc Describe() const override;

private:
    std::shared_ptr<const CollisionMesh> mesh;
    bool convex = false;
    mutable Bounds meshBounds;            // cache of GetMeshBounds
    mutable bool meshBoundsValid = false; // cleared whenever the mesh is given or rebuilt
};

} // namespace ob
