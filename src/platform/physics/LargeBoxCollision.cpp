/*
 * Collides very large boxes by handing Bullet's own algorithm a small box cut out around the other
 * shape. The create function wraps the algorithm its inner function makes. On each collision the
 * wrapper takes the other shape's world bounds, BoxPart clips the large box to them, and the inner
 * algorithm runs on that temporary part, writing to the same result. Boxes that are not large go
 * straight through.
 */
#include "platform/physics/LargeBoxCollision.h"

#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

namespace ob::detail {

namespace {

constexpr float LargeBoxHalfExtent = 20.0f;
// Room between the cut faces of a part and the other shape, beyond the contact reach, so that the
// cut faces never touch it.
constexpr float PartSlack = 0.1f;

// Owns the inner algorithm, which lives in the dispatcher's memory and lasts as long as this
// wrapper.
class LargeBoxAlgorithm final : public btCollisionAlgorithm {
public:
    LargeBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& info, btCollisionAlgorithm* inner)
        : btCollisionAlgorithm(info), inner(inner) {}

    ~LargeBoxAlgorithm() override {
        // The inner algorithm was built in memory from the dispatcher, so it is destroyed by hand
        // first and its block handed back after; delete would not match that allocation.
        inner->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(inner);
    }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* result) override {
        bool boxFirst = body0->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
        const btCollisionObjectWrapper* boxWrap = boxFirst ? body0 : body1;
        const btCollisionObjectWrapper* otherWrap = boxFirst ? body1 : body0;
        const auto& box = static_cast<const btBoxShape&>(*boxWrap->getCollisionShape());
        if (!IsLargeBox(box)) {
            inner->processCollision(body0, body1, dispatchInfo, result);
            return;
        }
        btVector3 lo, hi;
        otherWrap->getCollisionShape()->getAabb(otherWrap->getWorldTransform(), lo, hi);
        // Kept contact points survive up to the manifold's breaking threshold, so the part must
        // reach that far as well.
        float reach = result->m_closestPointDistanceThreshold;
        if (const btPersistentManifold* manifold = result->getPersistentManifold()) {
            reach += manifold->getContactBreakingThreshold();
        }
        btVector3 partHalf;
        btTransform partPose;
        if (!BoxPart(box, boxWrap->getWorldTransform(), lo, hi, reach + PartSlack, partHalf, partPose)) {
            // Out of reach: the inner algorithm still lets go of the points it kept.
            partHalf = btVector3(box.getMargin(), box.getMargin(), box.getMargin()) * 2.0f;
            partPose = boxWrap->getWorldTransform();
            partPose.setOrigin(partPose * (box.getHalfExtentsWithMargin() - partHalf));
        }
        btBoxShape part(partHalf);
        // Set to the box's margin so that the part is rounded like the whole box; Bullet keeps the
        // outer size when a box's margin changes.
        part.setMargin(box.getMargin());
        part.setUserPointer(box.getUserPointer());
        // The wrapper still names the real collision object; only shape and pose are replaced.
        // Part and wrapper live on the stack, for this call alone.
        btCollisionObjectWrapper partWrap(boxWrap->m_parent, &part, boxWrap->getCollisionObject(), partPose,
                                          boxWrap->m_partId, boxWrap->m_index);
        if (boxFirst) {
            inner->processCollision(&partWrap, body1, dispatchInfo, result);
        } else {
            inner->processCollision(body0, &partWrap, dispatchInfo, result);
        }
    }

    btScalar calculateTimeOfImpact(btCollisionObject* body0, btCollisionObject* body1,
                                   const btDispatcherInfo& dispatchInfo, btManifoldResult* result) override {
        return inner->calculateTimeOfImpact(body0, body1, dispatchInfo, result);
    }

    void getAllContactManifolds(btManifoldArray& manifolds) override { inner->getAllContactManifolds(manifolds); }

private:
    btCollisionAlgorithm* inner;
};

} // namespace

bool IsLargeBox(const btCollisionShape& shape) {
    if (shape.getShapeType() != BOX_SHAPE_PROXYTYPE) {
        return false;
    }
    const btVector3 half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
    // One long side is enough, and the test is strict: half extents of (25, 0.5, 25) are large,
    // exactly 20 is not.
    return half.x() > LargeBoxHalfExtent || half.y() > LargeBoxHalfExtent || half.z() > LargeBoxHalfExtent;
}

// Works in the box's own space. With no rotation, a half extent of 50, bounds from 49 to 51 in x
// and a total growth of 0.2, the range 48.8 to 51.2 is clipped to 48.8 to 50, giving a half size
// of 0.6 centred at 49.4.
bool BoxPart(const btBoxShape& box, const btTransform& boxPose, const btVector3& lo, const btVector3& hi, float slack,
             btVector3& partHalf, btTransform& partPose) {
    const float grow = slack + box.getMargin();
    const btVector3 centre = boxPose.invXform((lo + hi) * 0.5f);
    // The absolute inverse rotation gives half extents that enclose the turned bounds: unit half
    // extents seen from a box turned 45° about z become about 1.41 in x and y.
    const btVector3 extent =
        boxPose.getBasis().transpose().absolute() * ((hi - lo) * 0.5f) + btVector3(grow, grow, grow);
    const btVector3 half = box.getHalfExtentsWithMargin();
    btVector3 partLo = centre - extent;
    btVector3 partHi = centre + extent;
    partLo.setMax(-half);
    partHi.setMin(half);
    // The ranges cross on an axis only when the grown bounds miss the box there; the outputs are
    // then left unwritten.
    if (partLo.x() > partHi.x() || partLo.y() > partHi.y() || partLo.z() > partHi.z()) {
        return false;
    }
    // Never thinner than the margin GJK rounds the part by.
    const btVector3 least(box.getMargin(), box.getMargin(), box.getMargin());
    partHalf = ((partHi - partLo) * 0.5f);
    partHalf.setMax(least);
    partPose = boxPose;
    partPose.setOrigin(boxPose * ((partLo + partHi) * 0.5f));
    return true;
}

btCollisionAlgorithm* LargeBoxCreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                                   const btCollisionObjectWrapper* body0,
                                                                   const btCollisionObjectWrapper* body1) {
    btCollisionAlgorithm* made = inner->CreateCollisionAlgorithm(info, body0, body1);
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(static_cast<int>(sizeof(LargeBoxAlgorithm)));
    return new (memory) LargeBoxAlgorithm(info, made);
}

} // namespace ob::detail
