#pragma once

#include "replay/store/Tavik_ReplayGeometry.h"

#include <cstdint>
#include <memory>

namespace ob {
class Component;
class Mesh;
} // namespace ob
class Tavik_ReplayData;

// The recorded copy and deformation state a track's latest sample took for its source mesh. Most
// samples show the mesh of the one before, so the next sample with the same source mesh, car and
// revision, while the recording made no copy and changed no deformation track (its snapshot epoch),
// takes them again without asking the recording's maps; the copy is already owned by the track's
// storage. Used inside one track's storage only.
class ReplayMeshSample {
public:
    // This sample's copy and state of `mesh` (null for a null mesh), copied at `revision` for `car`.
    void Take(Tavik_ReplayData& recording, const std::shared_ptr<ob::Mesh>& mesh, int32_t revision, ob::Component* car);
    // The next sample asks the recording again (a sample that took its mesh elsewhere).
    void Forget() { valid = false; }

    const std::shared_ptr<ob::Mesh>& Copy() const { return copy; }
    const Tavik_ReplayGeometry::State* Geometry() const { return geometry; }

private:
    // The source mesh; the weak handle tells a later mesh at the same address apart.
    const ob::Mesh* source = nullptr;
    std::weak_ptr<ob::Mesh> sourceAlive;
    const ob::Component* car = nullptr;
    int32_t revision = 0;
    uint64_t epoch = 0;
    bool valid = false;
    std::shared_ptr<ob::Mesh> copy;
    const Tavik_ReplayGeometry::State* geometry = nullptr;
};
