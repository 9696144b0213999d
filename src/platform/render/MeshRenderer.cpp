/*
 * Finds the mesh to draw through a cached filter, and derives the local bounds and their version
 * from it.
 */
#include "platform/render/MeshRenderer.h"

#include "platform/core/GameObject.h"

namespace ob {

MeshFilter* MeshRenderer::Filter() const {
    MeshFilter* found = filter.Get();
    // A filter that now belongs to another object is not reused, and a failed lookup is retried on
    // the next call.
    if (found == nullptr || found->GetGameObject() != GetGameObject()) {
        found = GetGameObject() != nullptr ? GetGameObject()->GetComponent<MeshFilter>() : nullptr;
        filter = found;
    }
    return found;
}

Mesh* MeshRenderer::GetDrawMesh() const {
    MeshFilter* f = Filter();
    return f != nullptr ? f->GetSharedMesh().get() : nullptr;
}

Bounds MeshRenderer::GetLocalBounds() const {
    Mesh* mesh = GetDrawMesh();
    return mesh != nullptr ? mesh->bounds : Bounds{};
}

uint64_t MeshRenderer::LocalBoundsVersion() const {
    Mesh* mesh = GetDrawMesh();
    if (mesh == nullptr) {
        return 0;
    }
    // The address is mixed in so that swapping meshes with equal versions still changes the
    // result.
    return MixHash(reinterpret_cast<uintptr_t>(mesh)) ^ mesh->Version();
}

} // namespace ob
