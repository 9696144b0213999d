#pragma once

#include "replay/store/IReplayCar.h"

namespace ob {
class Component;
}
class Tavik_CarControllerV3;
class VehicleDamageMeshes;

// The store's view of whatever a car track records: a component that answers IReplayCar itself
// (the store's own test cars), a real car (its controller for the sampled state, its damage for the
// mesh revisions), or anything else (no damage, no state, every mesh its own source). It finds the
// car's parts when it is made, so a capture makes one per car sample and asks it for every mesh;
// it must not outlive that sample (the car's damage meshes may be replaced between samples).
class ReplayCarView final : public IReplayCar {
public:
    explicit ReplayCarView(const ob::Component* car);

    std::shared_ptr<ob::Mesh> GetReplayMeshSource(const std::shared_ptr<ob::Mesh>& mesh) const override;
    int32_t GetReplayMeshRevision(const std::shared_ptr<ob::Mesh>& mesh) const override;
    ReplayState ReadReplayState() const override;
    // The car's damage meshes, or null for a car without damage.
    const VehicleDamageMeshes* DamageMeshes() const { return damageMeshes; }

private:
    const IReplayCar* own = nullptr;
    const Tavik_CarControllerV3* controller = nullptr;
    const VehicleDamageMeshes* damageMeshes = nullptr;
};
