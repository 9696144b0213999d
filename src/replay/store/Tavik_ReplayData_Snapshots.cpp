/*
 * Copies meshes and materials for a recording, so that its samples can refer to a copy while the
 * live object goes on changing. A mesh is copied again when the caller passes another revision. A
 * material is copied again only when a hook has marked it dirty and its shader or checksum then
 * proves different. The static hooks reach every live recording: they mark material snapshots
 * dirty and tell renderer tracks to re-read their material lists at the next sample.
 */
#include "platform/core/Component.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Renderer.h"
#include "replay/store/ReplayCarView.h"
#include "replay/store/ReplayResourceMeasure.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"

#include <memory>

std::shared_ptr<ob::Mesh> Tavik_ReplayData::CaptureMesh(const std::shared_ptr<ob::Mesh>& source, int32_t revision,
                                                        ob::Component* car) {
    if (source == nullptr) {
        return nullptr;
    }
    // A mesh with a deformation track is recorded as that track's baseline, whatever the revision;
    // its geometry states are found separately through GetGeometry.
    if (auto track = geometry.find(source); track != geometry.end() && track->second->Baseline != nullptr) {
        OwnResource(track->second->Baseline);
        return track->second->Baseline;
    }
    std::shared_ptr<ob::Mesh> mesh = source;
    if (car != nullptr && !car->IsDestroying()) {
        if (std::shared_ptr<ob::Mesh> asset = ReplayCarView(car).GetReplayMeshSource(source)) {
            mesh = std::move(asset);
        }
    }
    // The key is the mesh found above, not always `source`: car meshes that resolve to one asset
    // share a single copy, and FindMeshSnapshot finds it only under that asset.
    MeshSnapshot& snapshot = meshes[mesh];
    // Asking twice with revision 3 gives the same copy; revision 4 makes a new one, while earlier
    // samples keep the old one alive. The null test covers an entry just inserted, whose default
    // revision might happen to match.
    if (snapshot.Revision != revision || snapshot.Copy == nullptr) {
        auto copy = std::make_shared<ob::Mesh>(*mesh);
        copy->name = mesh->name + " (recorded)";
        snapshot.Revision = revision;
        snapshot.Copy = copy;
        int64_t bytes = ReplayResourceMeasure::MeshBytes(*copy);
        AddResource(copy, bytes);
        nativeMeshBytes += bytes;
        ++meshSnapshotCount;
        ++snapshotEpoch;
    }
    // Runs for a reused copy too, whereas AddResource and the byte count run once per copy made.
    OwnResource(snapshot.Copy);
    return snapshot.Copy;
}

std::shared_ptr<ob::Material> Tavik_ReplayData::CaptureMaterial(const std::shared_ptr<ob::Material>& source) {
    if (source == nullptr) {
        return nullptr;
    }
    std::unique_ptr<MaterialSnapshot>& entry = materials[source];
    if (entry == nullptr) {
        entry = std::make_unique<MaterialSnapshot>();
    }
    MaterialSnapshot& snapshot = *entry;
    if (snapshot.Copy != nullptr && !snapshot.Dirty) {
        OwnResource(snapshot.Copy);
        return snapshot.Copy;
    }
    // Cleared before the comparison, so a material found unchanged takes the short path above
    // until the next hook marks it.
    snapshot.Dirty = false;
    snapshot.Sample = sample;
    const std::string& shader = source->GetShaderName();
    uint64_t crc = source->Checksum();
    // Dirty only means that the material may have changed. With equal shader and checksum the old
    // copy stays, no bytes are added, and samples before and after share one pointer.
    if (snapshot.Copy != nullptr && shader == snapshot.Shader && crc == snapshot.CRC) {
        OwnResource(snapshot.Copy);
        return snapshot.Copy;
    }
    auto copy = std::make_shared<ob::Material>(*source);
    snapshot.Copy = copy;
    snapshot.Shader = shader;
    snapshot.CRC = crc;
    int64_t bytes = ReplayResourceMeasure::MaterialBytes(*copy);
    AddResource(copy, bytes);
    nativeMaterialBytes += bytes;
    ++materialSnapshotCount;
    OwnResource(copy);
    return copy;
}

Tavik_ReplayData::MaterialSnapshot*
Tavik_ReplayData::FindMaterialSnapshot(const std::shared_ptr<ob::Material>& source) {
    if (source == nullptr) {
        return nullptr;
    }
    auto it = materials.find(source);
    return it != materials.end() ? it->second.get() : nullptr;
}

const Tavik_ReplayData::MeshSnapshot*
Tavik_ReplayData::FindMeshSnapshot(const std::shared_ptr<ob::Mesh>& source) const {
    if (source == nullptr) {
        return nullptr;
    }
    auto it = meshes.find(source);
    return it != meshes.end() ? &it->second : nullptr;
}

std::shared_ptr<const Tavik_ReplayGeometry::State>
Tavik_ReplayData::GetGeometry(const std::shared_ptr<ob::Mesh>& mesh) const {
    Tavik_ReplayGeometry* track = FindGeometryTrack(mesh);
    return track != nullptr ? track->Current() : nullptr;
}

Tavik_ReplayGeometry* Tavik_ReplayData::FindGeometryTrack(const std::shared_ptr<ob::Mesh>& mesh) const {
    if (mesh == nullptr) {
        return nullptr;
    }
    auto it = geometry.find(mesh);
    return it != geometry.end() ? it->second.get() : nullptr;
}

void Tavik_ReplayData::SetGeometryTrack(const std::shared_ptr<ob::Mesh>& mesh,
                                        std::shared_ptr<Tavik_ReplayGeometry> track) {
    if (mesh != nullptr && track != nullptr) {
        geometry[mesh] = std::move(track);
        ++snapshotEpoch;
    }
}

// ---- material hooks ----

void Tavik_ReplayData::NotifyMaterialsChanged(ob::Renderer* renderer,
                                              const std::vector<std::shared_ptr<ob::Material>>& list) {
    for (const std::shared_ptr<ob::Material>& material : list) {
        NotifyMaterialChanged(material);
    }
    NotifyMaterialAssignment(renderer);
}

// A recording without a snapshot of this material has nothing to refresh and is passed over.
void Tavik_ReplayData::NotifyMaterialChanged(const std::shared_ptr<ob::Material>& material) {
    if (material == nullptr) {
        return;
    }
    for (Tavik_ReplayData* recording : LiveRecordingsView()) {
        MaterialSnapshot* snapshot = recording->FindMaterialSnapshot(material);
        if (snapshot == nullptr) {
            continue;
        }
        // Set in sealed recordings as well, because IsMaterialSnapshotCurrent asks them too; only
        // their renderer tracks are left alone, as they take no more samples.
        snapshot->Dirty = true;
        if (!recording->sealedCapture) {
            for (Visual* user : snapshot->Users) {
                user->MaterialsDirty = true;
            }
        }
    }
}

void Tavik_ReplayData::NotifyMaterialAssignment(ob::Renderer* renderer) {
    if (renderer == nullptr || renderer->IsDestroying()) {
        return;
    }
    ob::Ref<ob::Renderer> key(renderer);
    for (Tavik_ReplayData* recording : LiveRecordingsView()) {
        if (recording->sealedCapture) {
            continue;
        }
        if (auto it = recording->visualsByRenderer.find(key); it != recording->visualsByRenderer.end()) {
            // Assigning other materials changes the renderer's list, not the materials, so only
            // the track is marked and the snapshots stay current.
            it->second->MaterialsDirty = true;
        }
    }
}

// Compares pointers, not contents: `copy` must be the latest copy of `source` in some live
// recording. A dirty snapshot does not count, even if CaptureMaterial would later find it
// unchanged.
bool Tavik_ReplayData::IsMaterialSnapshotCurrent(const std::shared_ptr<ob::Material>& source,
                                                 const std::shared_ptr<ob::Material>& copy) {
    if (source == nullptr || copy == nullptr) {
        return false;
    }
    for (Tavik_ReplayData* recording : LiveRecordingsView()) {
        const MaterialSnapshot* snapshot = recording->FindMaterialSnapshot(source);
        if (snapshot != nullptr && !snapshot->Dirty && snapshot->Copy == copy) {
            return true;
        }
    }
    return false;
}
