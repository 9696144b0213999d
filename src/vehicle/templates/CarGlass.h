#pragma once

#include <memory>
#include <vector>

namespace ob {
class BoxCollider;
class GameObject;
class Material;
class MeshCollider;
class Rigidbody;
} // namespace ob

// The breakable glass of a car: each pane's own thin collider and the shards it bursts into, cut
// from the pane's mesh. Lengths in metres, masses in kilograms, in the pane's own space.
namespace CarGlass {

// How far a pane's collider reaches in from the glass's outer face: thin enough to stay inside
// the cabin, thick enough that a contact never tunnels through it.
inline constexpr float PaneThickness = 0.012f;
// A pane bursts into this many shards at least and at most (fewer cells than that: as many as it
// has triangles).
inline constexpr int MinShards = 6;
inline constexpr int MaxShards = 12;
// Shards weigh as glass of ShardThickness, held to MinShardMass..MaxShardMass so that the solver
// treats them well.
inline constexpr float GlassDensity = 2500.0f; // kg/m³
inline constexpr float ShardThickness = 0.005f;
inline constexpr float MinShardMass = 0.05f;
inline constexpr float MaxShardMass = 0.3f;
// The tag that keeps the damage code from denting a shard's mesh and collider.
inline constexpr const char* NoDentTag = "NoDeformate";

// How far inside a cabin collider's face a pane's collider lies where that collider covers the
// glass: within the contact offset (0.01 m), so that whatever touches the face touches the pane.
inline constexpr float CoverInset = 0.005f;

// Adds the pane's collider: the convex slab between its glass and the glass moved PaneThickness in
// along its normals. Where one of `cabin` (boxes on the same body, which stand in for the cabin's
// shape) covers the glass, the slab is moved out along the glass's normal to just inside that box's
// face (CoverInset), so a hit on the cabin there reaches the pane too. Null for an object without a
// mesh.
ob::MeshCollider* AddPaneCollider(ob::GameObject& pane, const std::vector<const ob::BoxCollider*>& cabin = {});

// Cuts the pane's mesh into MinShards..MaxShards pieces of neighbouring cells, each an inactive
// child ("<pane>Shard<i>") with a two-sided mesh in `material`, a convex collider and a body of its
// own mass, on the pane's layer. Returns their bodies; empty for a pane without triangles.
std::vector<ob::Rigidbody*> AddShards(ob::GameObject& pane, const std::shared_ptr<ob::Material>& material);

} // namespace CarGlass
