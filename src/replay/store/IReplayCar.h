#pragma once

#include "platform/core/Math.h"

#include <cstdint>
#include <memory>

namespace ob {
class Mesh;
}

// What the recording store needs of a car (`Tavik_CarControllerV3`, a component that implements
// this). A recorded object without it is sampled for its pose and velocities only.
class IReplayCar {
public:
    // The car's state sampled into each car frame.
    struct ReplayState {
        float Speed = 0.0f;
        float RPM = 0.0f;
        // Accumulated damage (`allDamage`).
        float Damage = 0.0f;
        bool EngineRunning = false;
        bool ESPBroken = false;
        // A replay drives the car; its velocities come from the replay then.
        bool ReplayActive = false;
        ob::Vector3 ReplayVelocity{0.0f};
        ob::Vector3 ReplayAngularVelocity{0.0f};
    };

    virtual ~IReplayCar() = default;

    // The mesh a recording copies for `mesh`: the asset a damage mesh was cloned from while the clone
    // is unchanged, so undamaged cars share one copy; else `mesh` itself.
    virtual std::shared_ptr<ob::Mesh> GetReplayMeshSource(const std::shared_ptr<ob::Mesh>& mesh) const = 0;
    // Raised by every upload of a damaged mesh and every replay restore: a recording copies a mesh
    // once per revision.
    virtual int32_t GetReplayMeshRevision(const std::shared_ptr<ob::Mesh>& mesh) const = 0;
    virtual ReplayState ReadReplayState() const = 0;
};
