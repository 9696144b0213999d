#pragma once

#include "platform/core/Math.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ob {

// Triangles for a MeshCollider: positions in the collider's local space and three indices per
// triangle. Treat a shared mesh as immutable; after changing one in place, call
// MeshCollider::RebuildMesh (or SetMesh again) so that the collider is cooked anew.
struct CollisionMesh {
    // The item name a map's Resource file gives it (empty for meshes made by code).
    std::string name;
    std::vector<Vector3> positions;
    std::vector<uint32_t> indices;

    size_t TriangleCount() const { return indices.size() / 3; }
};

} // namespace ob
