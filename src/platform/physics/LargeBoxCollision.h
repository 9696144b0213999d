#pragma once

// Large boxes in Bullet's GJK-based algorithms. GJK builds its simplex from support points of the
// whole box, and on a box hundreds of metres across their size swamps the few centimetres that
// matter: sweeps come out tenths of a metre off or miss, and convex shapes resting on the box tilt
// and sink. Only the part of a box near the other shape takes part, so these algorithms run on the
// box cut to the other shape's bounds, which it meets where and when it would meet the whole box.

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>

namespace ob::detail {

// A box shape whose largest half extent is beyond what GJK handles precisely.
bool IsLargeBox(const btCollisionShape& shape);

// The part of `box` (at `boxPose`) inside the world bounds lo..hi grown by `slack`: its half extents
// with margin and its pose. False when the bounds miss the box.
bool BoxPart(const btBoxShape& box, const btTransform& boxPose, const btVector3& lo, const btVector3& hi, float slack,
             btVector3& partHalf, btTransform& partPose);

// Contacts of a convex shape with a box through Bullet's own algorithm, given only the box's part
// near the shape when the box is large.
struct LargeBoxCreateFunc : public btCollisionAlgorithmCreateFunc {
    // `inner` makes Bullet's algorithm for the same pair of shape types.
    explicit LargeBoxCreateFunc(btCollisionAlgorithmCreateFunc* inner) : inner(inner) {}
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override;

    btCollisionAlgorithmCreateFunc* inner;
};

} // namespace ob::detail
