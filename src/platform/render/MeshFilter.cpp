/*
 * Gives a filter its own mesh by cloning the shared one once; other holders keep the original.
 */
#include "platform/render/MeshFilter.h"

namespace ob {

Mesh* MeshFilter::GetMesh() {
    if (!mesh) {
        return nullptr;
    }
    if (!owned) {
        auto copy = std::make_shared<Mesh>(*mesh);
        copy->name = mesh->name + " Instance";
        mesh = std::move(copy);
        owned = true;
    }
    return mesh.get();
}

} // namespace ob
