#include "replay/store/ReplayMeshSample.h"

#include "replay/store/Tavik_ReplayData.h"

void ReplayMeshSample::Take(Tavik_ReplayData& recording, const std::shared_ptr<ob::Mesh>& mesh, int32_t revision,
                            ob::Component* car) {
    if (mesh == nullptr) {
        valid = false;
        copy = nullptr;
        geometry = nullptr;
        return;
    }
    // The same control block is the same live mesh (the weak handle keeps the block from being
    // reused); comparing owners reads neither the block nor the mesh.
    const bool sameSource = mesh.get() == source && !sourceAlive.owner_before(mesh) && !mesh.owner_before(sourceAlive);
    if (valid && sameSource && car == this->car && revision == this->revision && recording.SnapshotEpoch() == epoch) {
        return;
    }
    copy = recording.CaptureMesh(mesh, revision, car);
    geometry = recording.GetGeometry(mesh).get();
    source = mesh.get();
    sourceAlive = mesh;
    this->car = car;
    this->revision = revision;
    // Read after the look-ups: a copy made just now raised it.
    epoch = recording.SnapshotEpoch();
    valid = true;
}
