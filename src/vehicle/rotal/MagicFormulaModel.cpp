/*
 * Turns load and slip into tyre forces through two curves, whose peak slips Initialize must find
 * before the combined path divides by them.
 */
#include "vehicle/rotal/MagicFormulaModel.h"

#include <algorithm>
#include <cmath>

namespace Plorin::Rotal {

void MagicFormulaModel::Initialize() {
    _longitudinal.UpdatePeakSlip();
    _lateral.UpdatePeakSlip();
    _normalizedPeakSlip = std::sqrt(2.0f);
}

void MagicFormulaModel::CalculateForce(float fz, float slipRatio, float slipAngle, bool enableFrictionCircle,
                                       float& longitudinalForce, float& lateralForce) {
    if (!enableFrictionCircle) {
        longitudinalForce = _longitudinal.CalcForce(fz, slipRatio);
        lateralForce = _lateral.CalcForce(fz, slipAngle);
        return;
    }
    float peakX = _longitudinal.PeakSlip();
    float peakY = _lateral.PeakSlip();
    float sx = slipRatio / peakX;
    float sy = slipAngle / peakY;
    // The floor turns zero combined slip into zero forces instead of 0/0.
    float rho = std::max(std::sqrt(sx * sx + sy * sy), 0.0001f);
    // Normalised slips 3 and 4 give rho 5: both curves are read at five peak slips, and the
    // results are multiplied by 0.6 and 0.8. The signs of the slips carry over to the forces.
    longitudinalForce = _longitudinal.CalcForce(fz, peakX * rho) * (sx / rho);
    lateralForce = _lateral.CalcForce(fz, peakY * rho) * (sy / rho);
}

} // namespace Plorin::Rotal
