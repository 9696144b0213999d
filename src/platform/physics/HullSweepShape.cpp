#include "platform/physics/HullSweepShape.h"

#include <limits>

namespace ob::detail {

bool HullSweepShape::Copy(const btConvexHullShape& hull) {
    const int count = hull.getNumPoints();
    source = nullptr;
    groups = 0;
    if (count <= 0 || count > MaxPoints) {
        return false;
    }
    const btVector3* points = hull.getUnscaledPoints();
    groups = (count + 3) / 4;
    for (int g = 0; g < groups; ++g) {
        for (int lane = 0; lane < 4; ++lane) {
            const int i = 4 * g + lane < count ? 4 * g + lane : 0;
            xs[static_cast<size_t>(g)][lane] = points[i].x();
            ys[static_cast<size_t>(g)][lane] = points[i].y();
            zs[static_cast<size_t>(g)][lane] = points[i].z();
            indices[static_cast<size_t>(g)][lane] = i;
        }
    }
    m_localScaling = hull.getLocalScaling();
    m_collisionMargin = hull.getMargin();
    source = &hull;
    return true;
}

btVector3 HullSweepShape::localGetSupportingVertexWithoutMargin(const btVector3& direction) const {
    // The hull's own search: the first point whose dot product with the scaled direction is the
    // greatest, the products summed x, y, z in that order (so each lane rounds as it does). Each
    // lane keeps its first best; of lanes tied at the best, the lowest index is the first point.
    const btVector3 scaled = direction * m_localScaling;
    const Lanes dx = {scaled.x(), scaled.x(), scaled.x(), scaled.x()};
    const Lanes dy = {scaled.y(), scaled.y(), scaled.y(), scaled.y()};
    const Lanes dz = {scaled.z(), scaled.z(), scaled.z(), scaled.z()};
    constexpr float lowest = -std::numeric_limits<float>::infinity();
    Lanes best = {lowest, lowest, lowest, lowest};
    Indices which = {-1, -1, -1, -1};
    for (int g = 0; g < groups; ++g) {
        const auto at = static_cast<size_t>(g);
        const Lanes dot = xs[at] * dx + ys[at] * dy + zs[at] * dz;
        const Indices better = dot > best;
        best = better ? dot : best;
        which = better ? indices[at] : which;
    }
    float top = lowest;
    int index = -1;
    for (int lane = 0; lane < 4; ++lane) {
        if (which[lane] < 0) {
            continue;
        }
        if (index < 0 || best[lane] > top || (best[lane] == top && which[lane] < index)) {
            top = best[lane];
            index = which[lane];
        }
    }
    // Directions that compare with nothing (not a number) get the first point, as from the hull.
    return source->getUnscaledPoints()[index < 0 ? 0 : index] * m_localScaling;
}

void HullSweepShape::batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* directions, btVector3* out,
                                                                       int count) const {
    for (int i = 0; i < count; ++i) {
        out[i] = localGetSupportingVertexWithoutMargin(directions[i]);
    }
}

void HullSweepShape::getAabb(const btTransform& pose, btVector3& aabbMin, btVector3& aabbMax) const {
    source->getAabb(pose, aabbMin, aabbMax);
}

void HullSweepShape::calculateLocalInertia(btScalar mass, btVector3& inertia) const {
    source->calculateLocalInertia(mass, inertia);
}

} // namespace ob::detail
