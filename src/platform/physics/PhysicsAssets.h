#pragma once

#include "platform/core/ComponentRegistry.h"
#include "platform/physics/CollisionMesh.h"

#include <string>
#include <string_view>

namespace ob {

// Collision meshes that scene documents name by item name (a MeshCollider's "sharedMesh").
template <> struct AssetKind<CollisionMesh> {
    static constexpr std::string_view Name = "CollisionMesh";
    static std::string NameOf(const CollisionMesh& mesh) { return mesh.name; }
};

} // namespace ob
