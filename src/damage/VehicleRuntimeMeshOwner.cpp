#include "damage/VehicleRuntimeMeshOwner.h"

#include "platform/core/GameObject.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

#include <algorithm>

VehicleRuntimeMeshOwner& VehicleRuntimeMeshOwner::On(ob::GameObject& object) {
    if (auto* owner = object.GetComponent<VehicleRuntimeMeshOwner>()) {
        return *owner;
    }
    return *object.AddComponent<VehicleRuntimeMeshOwner>();
}

void VehicleRuntimeMeshOwner::Register(std::shared_ptr<ob::Mesh> mesh) {
    if (mesh && std::find(meshes.begin(), meshes.end(), mesh) == meshes.end()) {
        meshes.push_back(std::move(mesh));
    }
}

void VehicleRuntimeMeshOwner::Register(std::shared_ptr<ob::Material> material) {
    if (material && std::find(materials.begin(), materials.end(), material) == materials.end()) {
        materials.push_back(std::move(material));
    }
}

void VehicleRuntimeMeshOwner::OnDestroy() {
    materials.clear();
    meshes.clear();
}
