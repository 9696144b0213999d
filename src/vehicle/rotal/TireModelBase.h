#pragma once

namespace Plorin::Rotal {

// A tyre model: turns a wheel's load and slips into a longitudinal and a lateral tyre force. Each
// wheel owns one instance of every model and asks the one it selects once per friction sub-step.
// Units: load in newtons, slip ratio dimensionless, slip angle in radians, forces in newtons along
// the wheel's longitudinal and lateral ground directions.
class TireModelBase {
public:
    virtual ~TireModelBase() = default;

    // Prepares the model before its first force; the base has nothing to prepare.
    virtual void Initialize() {}
    // Forces for load `fz` and the two slips. The base throws std::logic_error (not implemented):
    // only the concrete models are ever selected.
    virtual void CalculateForce(float fz, float slipRatio, float slipAngle, bool enableFrictionCircle,
                                float& longitudinalForce, float& lateralForce);
};

} // namespace Plorin::Rotal
