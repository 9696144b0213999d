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
    if (valid && mesh.get() == source && !sourceAlive.expired() && car == this->car && revision == this->revision &&
        recording.SnapshotEpoch() == epoch) {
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
