#pragma once

#include "replay/store/IReplayCar.h"

namespace ob {
class Component;
}

// The store's view of whatever a car track records: a component that answers IReplayCar itself
// (the store's own test cars), a real car (its controller for the sampled state, its damage for the
// mesh revisions), or anything else (no damage, no state, every mesh its own source). Holds
// nothing but the component, so it is made where it is needed.
class ReplayCarView final : public IReplayCar {
public:
    explicit ReplayCarView(const ob::Component* car);

    std::shared_ptr<ob::Mesh> GetReplayMeshSource(const std::shared_ptr<ob::Mesh>& mesh) const override;
    int32_t GetReplayMeshRevision(const std::shared_ptr<ob::Mesh>& mesh) const override;
    ReplayState ReadReplayState() const override;

private:
    const ob::Component* car;
};
