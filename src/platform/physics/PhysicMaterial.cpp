/*
 * Merges the surface values of two touching colliders into one and supplies the material used by
 * colliders that have none.
 */
#include "platform/physics/PhysicMaterial.h"

#include <algorithm>

namespace ob {

// The larger enum value picks the mode, so 0.2 with Average against 0.6 with Maximum gives 0.6,
// not 0.4.
float PhysicMaterial::Combine(float a, PhysicMaterialCombine modeA, float b, PhysicMaterialCombine modeB) {
    switch (std::max(modeA, modeB)) {
    case PhysicMaterialCombine::Average:
        return 0.5f * (a + b);
    case PhysicMaterialCombine::Minimum:
        return std::min(a, b);
    case PhysicMaterialCombine::Multiply:
        return a * b;
    case PhysicMaterialCombine::Maximum:
        return std::max(a, b);
    }
    return 0.5f * (a + b);
}

const PhysicMaterial& PhysicMaterial::Default() {
    static const PhysicMaterial material;
    return material;
}

} // namespace ob
