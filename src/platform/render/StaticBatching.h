#pragma once

#include <cstddef>

namespace ob {

class GameObject;

// Static batching: the drawn meshes of a hierarchy that never moves are combined per material, so
// that a map's scenery draws in a few calls.
namespace StaticBatching {

// What Combine did.
struct Result {
    size_t renderersCombined = 0; // renderers whose drawing a batch took over (now disabled)
    size_t batches = 0;           // new objects, one per material
};

// Combines every active, enabled MeshRenderer at or below `root` whose mesh keeps its vertices on the
// CPU (triangles only; meshes of an explicit vertex layout and renderers with property blocks stay as
// they are): per material (and shadow settings and layer), one new child of `root` named
// "Combined Mesh (<material>)" on that layer draws all of its submeshes, placed in `root`'s space,
// and the combined renderers are disabled. Colliders, lights and everything else stay. Call
// it once per hierarchy: a second call finds only the batches and combines nothing more.
Result Combine(GameObject& root);

} // namespace StaticBatching
} // namespace ob
