#pragma once

#include "vehicle/rotal/TireModelBase.h"

namespace Plorin::Rotal {

// The Dugoff tyre: linear stiffnesses whose combined force is saturated by a friction coefficient.
// It needs no preparation and always combines the two directions (the friction-circle flag is
// ignored).
class DugoffModel : public TireModelBase {
public:
    DugoffModel() = default;
    DugoffModel(float longitudinalStiffness, float lateralStiffness, float mu)
        : _longitudinalStiffness(longitudinalStiffness), _lateralStiffness(lateralStiffness), _mu(mu) {}

    void CalculateForce(float fz, float slipRatio, float slipAngle, bool enableFrictionCircle, float& longitudinalForce,
                        float& lateralForce) override;

    // N per unit slip ratio.
    float LongitudinalStiffness() const { return _longitudinalStiffness; }
    // N per unit of tan(slip angle).
    float LateralStiffness() const { return _lateralStiffness; }
    float Mu() const { return _mu; }

private:
    float _longitudinalStiffness = 100000.0f;
    float _lateralStiffness = 100000.0f;
    float _mu = 1.5f;
};

} // namespace Plorin::Rotal
