/*
 * Keeps the meshes and materials made at run time for one game object alive, and remembers which
 * of them replay has restored for which component. A restored mesh is handed out again only for
 * the same snapshot object, while a restored material is overwritten in place. The replay maps
 * refer to objects that are also in the registered lists, so letting one go means dropping it from
 * both.
 */
#include "damage/VehicleRuntimeMeshOwner.h"

#include "platform/core/GameObject.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Renderer.h"
#include "vehicle/Tavik_ReplayHooks.h"

#include <algorithm>

namespace {

// Whether two handles name the same object: the same control block, even after it expired (the weak
// handle keeps the block, so no later object can take its identity).
template <typename T> bool SameOwner(const std::weak_ptr<T>& a, const std::shared_ptr<T>& b) {
    // Two empty handles also count as the same owner, so the caller has to rule out a null
    // snapshot itself.
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

VehicleRuntimeMeshOwner::VehicleRuntimeMeshOwner(const VehicleRuntimeMeshOwner& other)
    : ob::Component(other), meshes(other.meshes), materials(other.materials) {}

VehicleRuntimeMeshOwner& VehicleRuntimeMeshOwner::On(ob::GameObject& object) {
    if (auto* owner = object.GetComponent<VehicleRuntimeMeshOwner>()) {
        return *owner;
    }
    return *object.AddComponent<VehicleRuntimeMeshOwner>();
}

void VehicleRuntimeMeshOwner::Register(std::shared_ptr<ob::Mesh> mesh) {
    // Null and repeated meshes are ignored, so the list holds one reference per mesh.
    if (mesh && std::find(meshes.begin(), meshes.end(), mesh) == meshes.end()) {
        meshes.push_back(std::move(mesh));
    }
}

void VehicleRuntimeMeshOwner::Register(std::shared_ptr<ob::Material> material) {
    if (material && std::find(materials.begin(), materials.end(), material) == materials.end()) {
        materials.push_back(std::move(material));
    }
}

bool VehicleRuntimeMeshOwner::TryGetReplayMesh(const ob::Component& target, const std::shared_ptr<ob::Mesh>& snapshot,
                                               std::shared_ptr<ob::Mesh>& mesh) const {
    mesh = nullptr;
    // The cast is there for the key type; the component is not changed through it.
    const ob::Ref<ob::Component> key(const_cast<ob::Component*>(&target));
    auto source = replayMeshSnapshots.find(key);
    // A different snapshot means the stored mesh was restored from another state and must not be
    // reused.
    if (!snapshot || source == replayMeshSnapshots.end() || !SameOwner(source->second, snapshot)) {
        return false;
    }
    auto restored = replayMeshes.find(key);
    if (restored == replayMeshes.end() || !restored->second) {
        return false;
    }
    mesh = restored->second;
    return true;
}

void VehicleRuntimeMeshOwner::ReplaceReplayMesh(const ob::Component& target, std::shared_ptr<ob::Mesh> mesh,
                                                const std::shared_ptr<ob::Mesh>& snapshot) {
    const ob::Ref<ob::Component> key(const_cast<ob::Component*>(&target));
    std::shared_ptr<ob::Mesh>& slot = replayMeshes[key];
    if (slot && slot != mesh) {
        // The erase must come before Release, which empties slot and would leave the search
        // looking for null. Passing the mesh already in the slot skips both steps.
        std::erase(meshes, slot);
        Release(slot);
    }
    slot = mesh;
    if (snapshot) {
        replayMeshSnapshots[key] = snapshot;
    } else {
        // Without a snapshot the old pairing must go, or TryGetReplayMesh would return the new
        // mesh for the previous snapshot.
        replayMeshSnapshots.erase(key);
    }
    Register(std::move(mesh));
}

// Gives up this one reference; the mesh lives on while others hold it.
void VehicleRuntimeMeshOwner::Release(std::shared_ptr<ob::Mesh>& value) { value.reset(); }

void VehicleRuntimeMeshOwner::Release(std::shared_ptr<ob::Material>& value) { value.reset(); }

std::shared_ptr<ob::Material>
VehicleRuntimeMeshOwner::RestoreReplayMaterial(ob::Renderer& target, int32_t index, int32_t count,
                                               const std::shared_ptr<ob::Material>& snapshot) {
    if (!snapshot || index < 0 || index >= count) {
        return nullptr;
    }
    std::vector<std::shared_ptr<ob::Material>>& slots = replayMaterials[ob::Ref<ob::Renderer>(&target)];
    // The list only grows, so a smaller count later does not drop materials already restored in
    // higher slots.
    if (slots.size() < static_cast<size_t>(count)) {
        slots.resize(static_cast<size_t>(count));
    }
    std::shared_ptr<ob::Material>& slot = slots[static_cast<size_t>(index)];
    if (slot) {
        if (slot->GetShaderName() != snapshot->GetShaderName()) {
            slot->SetShader(snapshot->GetShaderName());
        }
        // Reusing the same object means holders of this material see the restored look without
        // being handed a new one.
        slot->CopyPropertiesFrom(*snapshot);
        // A recording holding a snapshot of this material must take the new look.
        Tavik_ReplayHooks::MaterialChanged(slot);
        return slot;
    }
    // The slot gets a copy, because later calls write into the slot's material and would otherwise
    // overwrite the snapshot.
    slot = std::make_shared<ob::Material>(*snapshot);
    Register(slot);
    return slot;
}

void VehicleRuntimeMeshOwner::OnDestroy() {
    // The maps hold references of their own, so emptying the lists alone would leave restored
    // objects alive.
    replayMaterials.clear();
    replayMeshes.clear();
    replayMeshSnapshots.clear();
    for (std::shared_ptr<ob::Material>& material : materials) {
        Release(material);
    }
    materials.clear();
    for (std::shared_ptr<ob::Mesh>& mesh : meshes) {
        Release(mesh);
    }
    meshes.clear();
}
