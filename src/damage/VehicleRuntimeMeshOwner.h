#pragma once

#include "platform/core/Component.h"

#include <memory>
#include <vector>

namespace ob {
class Material;
class Mesh;
} // namespace ob

// Owns the meshes and materials made at run time for the object it sits on (damage copies of a car's
// meshes, later replay restores), so that they live exactly as long as that object. Meshes are
// shared assets: the object's own filters and colliders hold them too, and a mesh is freed once the
// last of them lets go; the owner lets go when its object is destroyed.
class VehicleRuntimeMeshOwner final : public ob::Component {
    OB_COMPONENT(VehicleRuntimeMeshOwner)

    VehicleRuntimeMeshOwner() = default;
    VehicleRuntimeMeshOwner(const VehicleRuntimeMeshOwner& other) = default;

    std::vector<std::shared_ptr<ob::Mesh>> meshes;
    std::vector<std::shared_ptr<ob::Material>> materials;

    // The owner on the object, added when there is none.
    static VehicleRuntimeMeshOwner& On(ob::GameObject& object);

    // Takes a run-time mesh or material into the object's keeping; null and repeated values are ignored.
    void Register(std::shared_ptr<ob::Mesh> mesh);
    void Register(std::shared_ptr<ob::Material> material);

    // Lets go of every owned material, then every owned mesh.
    void OnDestroy() override;
};
