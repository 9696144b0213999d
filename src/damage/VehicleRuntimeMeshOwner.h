#pragma once

#include "platform/core/Component.h"
#include "platform/core/Object.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ob {
class Material;
class Mesh;
class Renderer;
} // namespace ob

// Owns the meshes and materials made at run time for the object it sits on (damage copies of a car's
// meshes, meshes and materials a replay put back on the object), so that they live exactly as long
// as that object. Meshes and materials are shared assets: the object's own filters, colliders and
// renderers hold them too, and one is freed once the last of them lets go; the owner lets go when
// its object is destroyed. Main thread only.
class VehicleRuntimeMeshOwner final : public ob::Component {
    OB_COMPONENT(VehicleRuntimeMeshOwner)

    VehicleRuntimeMeshOwner() = default;
    // A copy shares the owned meshes and materials (its filters and renderers start out drawing
    // them) but none of the replay entries: those name the original's filters, colliders and
    // renderers, and a copy's targets are new.
    VehicleRuntimeMeshOwner(const VehicleRuntimeMeshOwner& other);

    // Owned meshes and materials, in the order they were registered.
    std::vector<std::shared_ptr<ob::Mesh>> meshes;
    std::vector<std::shared_ptr<ob::Material>> materials;
    // Per mesh filter or mesh collider that is not a damage mesh: the mesh a replay restored onto it
    // (also in `meshes`), and the recorded snapshot that mesh was copied from. The snapshot is held
    // weakly: it belongs to a recording, whose memory must not outlive it through the car, and the
    // weak reference still tells that snapshot from any later one.
    std::unordered_map<ob::Ref<ob::Component>, std::shared_ptr<ob::Mesh>> replayMeshes;
    std::unordered_map<ob::Ref<ob::Component>, std::weak_ptr<ob::Mesh>> replayMeshSnapshots;
    // Per renderer: one owned material per slot a replay restored (also in `materials`); null for a
    // slot not restored yet.
    std::unordered_map<ob::Ref<ob::Renderer>, std::vector<std::shared_ptr<ob::Material>>> replayMaterials;

    // The owner on the object, added when there is none.
    static VehicleRuntimeMeshOwner& On(ob::GameObject& object);

    // Takes a run-time mesh or material into the object's keeping; null and repeated values are ignored.
    void Register(std::shared_ptr<ob::Mesh> mesh);
    void Register(std::shared_ptr<ob::Material> material);

    // True, with the mesh, when a replay restored a copy of exactly `snapshot` onto `target` and that
    // copy is still held; false with `mesh` null otherwise (a null snapshot never matches).
    bool TryGetReplayMesh(const ob::Component& target, const std::shared_ptr<ob::Mesh>& snapshot,
                          std::shared_ptr<ob::Mesh>& mesh) const;
    // Makes `mesh` the target's restored mesh: the previous one (if any) leaves `meshes` and is
    // released; `snapshot` is recorded as its source when given, else the target's source entry goes
    // (nothing will match it); `mesh` is registered.
    void ReplaceReplayMesh(const ob::Component& target, std::shared_ptr<ob::Mesh> mesh,
                           const std::shared_ptr<ob::Mesh>& snapshot);
    // Lets go of a run-time mesh or material and empties the handle. An asset ends at once unless
    // something still draws with it (it then ends with its last user); null is ignored.
    static void Release(std::shared_ptr<ob::Mesh>& value);
    static void Release(std::shared_ptr<ob::Material>& value);
    // The target's owned material of slot `index` made to look like `snapshot`: the renderer's
    // owned slots are made, or grown, to `count`; an owned material already in the slot takes the
    // snapshot's shader (when it differs) and every property and keyword of the snapshot, and the
    // running recordings are told that it changed; an empty slot gets a new copy of the snapshot,
    // registered as owned. The caller assigns it to the renderer. Null, with nothing changed, for a
    // null snapshot or an index outside 0..count-1.
    std::shared_ptr<ob::Material> RestoreReplayMaterial(ob::Renderer& target, int32_t index, int32_t count,
                                                        const std::shared_ptr<ob::Material>& snapshot);

    // Lets go of every owned material, then every owned mesh.
    void OnDestroy() override;
};
