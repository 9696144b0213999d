/*
 * Discards its arguments and throws without writing either output, so a concrete model lacking its
 * own CalculateForce fails loudly instead of yielding stale forces.
 */
#include "vehicle/rotal/TireModelBase.h"

#include <stdexcept>

namespace Plorin::Rotal {

void TireModelBase::CalculateForce(float fz, float slipRatio, float slipAngle, bool enableFrictionCircle,
                                   float& longitudinalForce, float& lateralForce) {
    (void)fz;
    (void)slipRatio;
    (void)slipAngle;
    (void)enableFrictionCircle;
    (void)longitudinalForce;
    (void)lateralForce;
    throw std::logic_error("TireModelBase::CalculateForce is not implemented");
}

} // namespace Plorin::Rotal
