#pragma once

#include "platform/core/Object.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/Renderer.h"

namespace ob {

// Draws the mesh of the MeshFilter on its object, submesh i with material slot i (extra slots draw
// the last submesh again, as an extra pass).
class MeshRenderer final : public Renderer {
    OB_COMPONENT(MeshRenderer)

    MeshRenderer() = default;
    MeshRenderer(const MeshRenderer& other) : Renderer(other) {}

    Bounds GetLocalBounds() const override;
    Kind GetKind() const override { return Kind::Mesh; }
    Mesh* GetDrawMesh() const override;

protected:
    uint64_t LocalBoundsVersion() const override;

private:
    MeshFilter* Filter() const;
    mutable Ref<MeshFilter> filter;
};

} // namespace ob
