/*
 * Computes linear forces from slip and scales both by one factor once their combined length passes
 * half the friction limit, which keeps the force direction.
 */
#include "vehicle/rotal/DugoffModel.h"

#include <cmath>

namespace Plorin::Rotal {

void DugoffModel::CalculateForce(float fz, float slipRatio, float slipAngle, bool enableFrictionCircle,
                                 float& longitudinalForce, float& lateralForce) {
    (void)enableFrictionCircle;
    float fx = _longitudinalStiffness * slipRatio;
    float fy = _lateralStiffness * std::tan(slipAngle);
    float lambda = std::sqrt(fx * fx + fy * fy);
    float h = _mu * fz * 0.5f;
    if (lambda <= h) {
        longitudinalForce = fx;
        lateralForce = fy;
        return;
    }
    float sigma = h / lambda;
    // With _mu 1.5 and fz 4000, h is 3000. A lambda of 6000 gives sigma 0.5 and scale 0.75, so
    // 4500 N; growing slip approaches 2h = 6000 N.
    float scale = 2.0f * sigma - sigma * sigma;
    longitudinalForce = fx * scale;
    lateralForce = fy * scale;
}

} // namespace Plorin::Rotal
