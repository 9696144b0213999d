#pragma once

#include "vehicle/rotal/MagicFormula.h"
#include "vehicle/rotal/TireModelBase.h"

namespace Plorin::Rotal {

// The Magic Formula tyre: separate longitudinal and lateral curves, optionally combined through the
// friction circle (both curves evaluated at the length of the slip vector measured in peak slips).
class MagicFormulaModel : public TireModelBase {
public:
    // Finds the peak slips of both curves; run once before the first force.
    void Initialize() override;
    // Without the friction circle each curve takes its own slip; with it each curve is evaluated at
    // the combined normalised slip and the force is split in the proportion of the normalised slips.
    void CalculateForce(float fz, float slipRatio, float slipAngle, bool enableFrictionCircle, float& longitudinalForce,
                        float& lateralForce) override;

    MagicFormula& Longitudinal() { return _longitudinal; }
    const MagicFormula& Longitudinal() const { return _longitudinal; }
    MagicFormula& Lateral() { return _lateral; }
    const MagicFormula& Lateral() const { return _lateral; }
    // √2, the length of the slip vector (1, 1) in peak slips; set by Initialize.
    float NormalizedPeakSlip() const { return _normalizedPeakSlip; }
    // Mean friction coefficient of the two curves.
    float Mu() const { return (_longitudinal.D() + _lateral.D()) * 0.5f; }

private:
    MagicFormula _longitudinal{10.0f, 1.9f, 1.0f, 0.97f};
    MagicFormula _lateral{10.0f, 1.9f, 1.0f, 0.97f};
    float _normalizedPeakSlip = 0.0f;
};

} // namespace Plorin::Rotal
