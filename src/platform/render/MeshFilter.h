#pragma once

#include "platform/core/Component.h"
#include "platform/render/Mesh.h"

#include <memory>

namespace ob {

// Holds the mesh a MeshRenderer on the same object draws. The mesh is shared (templates and their
// copies draw the same asset) until GetMesh is called: then the filter makes its own copy once and
// keeps it, so that changes reach this object only. A copy of the filter (Instantiate) shares the
// current mesh again and makes its own copy on its first GetMesh.
class MeshFilter final : public Component {
    OB_COMPONENT(MeshFilter)

    MeshFilter() = default;
    MeshFilter(const MeshFilter& other) : Component(other), mesh(other.mesh) {}

    const std::shared_ptr<Mesh>& GetSharedMesh() const { return mesh; }
    void SetSharedMesh(std::shared_ptr<Mesh> value) {
        mesh = std::move(value);
        owned = false;
    }
    // This filter's own mesh, copied from the shared one on first access; null when there is none.
    Mesh* GetMesh();
    // Installs a mesh this filter owns from now on (GetMesh returns it without copying).
    void SetMesh(std::shared_ptr<Mesh> value) {
        mesh = std::move(value);
        owned = mesh != nullptr;
    }

private:
    std::shared_ptr<Mesh> mesh;
    bool owned = false;
};

} // namespace ob
