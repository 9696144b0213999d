#pragma once

#include "platform/core/Bounds.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/render/Mesh.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {
class MeshCollider;
class MeshFilter;
class Renderer;
class Transform;
struct CollisionMesh;
} // namespace ob

class Tavik_DetachablePart;

// One deformable mesh of a car: the run-time copy that is dented, shown by a filter and/or collided
// with by a mesh collider, with its original and working vertices. Made and kept by
// VehicleDamageMeshes; held by pointer, never copied.
struct DamageGeometry {
    DamageGeometry() = default;
    DamageGeometry(const DamageGeometry&) = delete;
    DamageGeometry& operator=(const DamageGeometry&) = delete;

    // The object that shows or collides with the mesh.
    ob::Ref<ob::Transform> Transform;
    // The run-time copy that is deformed, owned by the object's VehicleRuntimeMeshOwner.
    std::shared_ptr<ob::Mesh> Mesh;
    // Set when the mesh is shown.
    ob::Ref<ob::MeshFilter> Filter;
    ob::Ref<ob::Renderer> Renderer;
    // Set when the mesh also collides.
    ob::Ref<ob::MeshCollider> Collider;
    // The detachable part among the object's parents, when there is one.
    ob::Ref<Tavik_DetachablePart> Part;
    // Vertices of the copy when it was made, and the working vertices (mesh space).
    std::vector<ob::Vector3> Original;
    std::vector<ob::Vector3> Vertices;
    // Vertices changed since the last upload.
    bool Dirty = false;
    // Vertices differ from Original.
    bool Damaged = false;
    // Largest distance (m) of a vertex from its original position so far.
    float MaximumDisplacement = 0.0f;
    // The mesh's bounds in mesh space, grown by every deformation.
    ob::Bounds LocalBounds;
    // The mesh revision last given to the collider.
    int32_t ColliderRevision = 0;
    // The mesh revision and snapshot of the last replay restore.
    int32_t ReplayRevision = -1;
    std::weak_ptr<const void> ReplayState;

    // The collision mesh cooked from Vertices, given to the collider at the first upload (until then
    // the collider keeps its asset mesh).
    std::shared_ptr<ob::CollisionMesh> ColliderMesh;
    // Normals of the copy when it was made: restored where a neighbourhood is back to its original
    // shape, so a repair brings back authored normals rather than recomputed ones.
    std::vector<ob::Vector3> OriginalNormals;
    // Triangles around each vertex (triangles of vertex v: VertexTriangles[TriangleStart[v] ..
    // TriangleStart[v + 1]), as indices of the first corner in TriangleCorners), for updating the
    // normals of a dent only. Built at the first upload that needs it.
    std::vector<uint32_t> TriangleStart;
    std::vector<uint32_t> VertexTriangles;
    std::vector<uint32_t> TriangleCorners;
    // Scratch of an upload: per-vertex marks, the changed runs and the gaps between them.
    std::vector<uint8_t> UploadMarks;
    std::vector<ob::ElementRange> UploadRanges;
    std::vector<uint32_t> UploadGaps;
};
