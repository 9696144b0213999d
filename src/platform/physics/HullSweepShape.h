#pragma once

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btConvexInternalShape.h>

#include <array>

namespace ob::detail {

// A convex hull as sweeps cast it: the same points, margin, scaling and bounds as the hull it copies,
// with a supporting-point search that reads the points four at a time. It answers every direction
// with the very point the hull's own search picks (the first of the points furthest along it), so a
// sweep with it finds exactly what a sweep with the hull finds, at a fraction of the cost (the search
// runs about fifty times a cast). Only for queries: it is never placed in the world.
class HullSweepShape final : public btConvexInternalShape {
public:
    // Hulls with more points than this are swept as they are.
    static constexpr int MaxPoints = 64;

    HullSweepShape() { m_shapeType = CUSTOM_CONVEX_SHAPE_TYPE; }

    // Copies `hull`; false (and the shape is unusable) when it has no points or more than MaxPoints.
    bool Copy(const btConvexHullShape& hull);

    btVector3 localGetSupportingVertexWithoutMargin(const btVector3& direction) const override;
    void batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* directions, btVector3* out,
                                                           int count) const override;
    void getAabb(const btTransform& pose, btVector3& aabbMin, btVector3& aabbMax) const override;
    void calculateLocalInertia(btScalar mass, btVector3& inertia) const override;
    const char* getName() const override { return "HullSweep"; }

private:
    using Lanes = float __attribute__((vector_size(16)));
    using Indices = int __attribute__((vector_size(16)));
    static constexpr int MaxGroups = MaxPoints / 4;

    // The points four to a group, coordinate by coordinate; a last group short of four repeats the
    // first point (under its own index, so it never wins over it).
    std::array<Lanes, MaxGroups> xs{};
    std::array<Lanes, MaxGroups> ys{};
    std::array<Lanes, MaxGroups> zs{};
    std::array<Indices, MaxGroups> indices{};
    int groups = 0;
    const btConvexHullShape* source = nullptr;
};

} // namespace ob::detail
