/*
 * Answers ray, sweep, overlap, penetration and closest-point queries with Bullet's tests. Rays,
 * sweeps and overlaps check their input, call PrepareQuery and hand Bullet a collector, which
 * first filters whole objects, then resolves each hit to a ColliderRecord and filters that too.
 * For rays and sweeps InsertHit keeps either the nearest hit or the nearest per collider, and both
 * use ownerScratch, so one must end before another starts. Boxes too large for Bullet's cast are
 * set aside during a sweep and cast afterwards by SweepLargeBoxes. Penetration and closest-point
 * queries call Flush and work on single shapes at the poses given.
 */
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/BulletMath.h"
#include "platform/physics/HullSweepShape.h"
#include "platform/physics/LargeBoxCollision.h"
#include "platform/physics/PhysicsWorldInternal.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <array>

namespace ob {

using namespace detail;

namespace {

// Room kept between the cut faces of a large box's part and a swept shape, so that they are never hit.
constexpr float BoxPartSlack = 0.1f;

// Object-level filter shared by the query callbacks.
bool ObjectPasses(const btCollisionObject* object, const PhysicsWorld::QueryFilter& filter) {
    const ObjectInfo* info = InfoOf(object);
    // One shared bit is enough: an object may carry the bits of several layers, and ColliderPasses
    // decides later about the collider that was really hit.
    if (info == nullptr || (info->layerBits & filter.mask.value) == 0) {
        return false;
    }
    if (filter.skipBody != nullptr && info->owner == filter.skipBody) {
        return false;
    }
    // An object standing for a single collider can be judged on its trigger flag here; one
    // standing for a whole body has no collider set and waits for the hit.
    if (info->collider != nullptr) {
        if (info->collider->collider == nullptr || (info->collider->isTrigger && !filter.hitTriggers)) {
            return false;
        }
    }
    return true;
}

// Takes the null that ResolveHit may return and turns it down, so callers can pass its result
// straight in. A record whose collider is gone or not attached is refused as well.
bool ColliderPasses(const ColliderRecord* record, const PhysicsWorld::QueryFilter& filter) {
    return record != nullptr && record->collider != nullptr && record->attached &&
           filter.mask.Contains(record->layer) && (filter.hitTriggers || !record->isTrigger) &&
           (filter.skipBody == nullptr || record->body != filter.skipBody);
}

// The collider a ray or sweep result names. Compounds report their child index for convex
// children; a concave child reports its own triangle instead, so `which` tells them apart.
template <typename Which>
ColliderRecord* ResolveHit(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* shapeInfo,
                           int& triangleIndex, Which&& which) {
    // Stays -1 unless a concave shape was hit, so a caller never sees a compound's child index as
    // a triangle.
    triangleIndex = -1;
    const ObjectInfo* info = InfoOf(object);
    if (info == nullptr) {
        return nullptr;
    }
    if (info->collider != nullptr) {
        if (shapeInfo != nullptr && !info->collider->convex) {
            triangleIndex = shapeInfo->m_triangleIndex;
        }
        return info->collider;
    }
    if (info->body == nullptr) {
        return nullptr;
    }
    const btCompoundShape& compound = *info->body->compound;
    // A shape part of -1 marks the index as a compound child rather than a triangle. The child
    // shape's user pointer leads to its record.
    if (shapeInfo != nullptr && shapeInfo->m_shapePart == -1 && shapeInfo->m_triangleIndex >= 0 &&
        shapeInfo->m_triangleIndex < compound.getNumChildShapes()) {
        return static_cast<ColliderRecord*>(compound.getChildShape(shapeInfo->m_triangleIndex)->getUserPointer());
    }
    if (shapeInfo != nullptr) {
        triangleIndex = shapeInfo->m_triangleIndex;
    }
    // The triangle index alone does not tell which concave child it belongs to, so the caller
    // searches the body's solids in a way that suits its query.
    return which(*info->body);
}

void InsertHit(std::vector<RaycastHit>& out, std::vector<const ColliderRecord*>& owners, const ColliderRecord* record,
               const RaycastHit& hit, bool all) {
    // `out` and `owners` run in parallel, index by index, so both change together. A hit at an
    // equal distance does not replace the one already kept.
    if (!all) {
        if (out.empty()) {
            out.push_back(hit);
            owners.push_back(record);
        } else if (hit.distance < out.front().distance) {
            out.front() = hit;
            owners.front() = record;
        }
        return;
    }
    // One hit per collider: a mesh met at 5 and then at 3 ends up with a single entry at 3, in its
    // old place.
    for (size_t i = 0; i < owners.size(); ++i) {
        if (owners[i] == record) {
            if (hit.distance < out[i].distance) {
                out[i] = hit;
            }
            return;
        }
    }
    out.push_back(hit);
    owners.push_back(record);
}

RaycastHit MakeHit(const ColliderRecord& record, const btVector3& point, const btVector3& normal, float distance,
                   int triangleIndex) {
    RaycastHit hit;
    hit.point = ToOb(point);
    hit.normal = Vec3::Normalized(ToOb(normal));
    hit.distance = distance;
    hit.triangleIndex = triangleIndex;
    hit.collider = record.collider;
    hit.rigidbody = record.body != nullptr ? record.body->rb : nullptr;
    return hit;
}

// Leaves the owners list in its old order, so it may run only once no more hits will be inserted.
void SortHits(std::vector<RaycastHit>& hits) {
    std::sort(hits.begin(), hits.end(),
              [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
}

// Collects ray hits. The fraction returned to Bullet tells it how far along the ray to go on
// looking: the nearest-hit mode shortens the ray with each hit, while the all-hits mode keeps its
// full length.
struct RayCollector : public btCollisionWorld::RayResultCallback {
    const PhysicsWorld::QueryFilter& filter;
    bool all;
    btVector3 from;
    btVector3 to;
    float length;
    std::vector<RaycastHit>& out;
    std::vector<const ColliderRecord*>& owners;

    // Clears the owners but not the hits: the caller must pass an empty `hits`, or the two lists
    // would not line up.
    RayCollector(const PhysicsWorld::QueryFilter& f, bool collectAll, const btVector3& a, const btVector3& b,
                 float distance, std::vector<RaycastHit>& hits, std::vector<const ColliderRecord*>& hitOwners)
        : filter(f), all(collectAll), from(a), to(b), length(distance), out(hits), owners(hitOwners) {
        owners.clear();
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return ObjectPasses(static_cast<const btCollisionObject*>(proxy->m_clientObject), filter);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        int triangle = -1;
        btVector3 rayFrom = from;
        btVector3 rayTo = to;
        btScalar fraction = result.m_hitFraction;
        ColliderRecord* record =
            ResolveHit(result.m_collisionObject, result.m_localShapeInfo, triangle,
                       [&](const BodyRecord& body) -> ColliderRecord* {
                           // Find the concave child that the ray meets at this fraction.
                           for (ColliderRecord* child : body.solids) {
                               if (child->convex) {
                                   continue;
                               }
                               // Casts the same ray at this child alone and compares fractions.
                               // The tolerance of 1e-4 is relative to the ray's length, so on a
                               // ray of 100 it is 0.01.
                               btCollisionWorld::ClosestRayResultCallback probe(rayFrom, rayTo);
                               btTransform shapeWorld =
                                   body.body->getWorldTransform() * (body.comLocal.inverse() * child->localToBody);
                               btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), rayFrom),
                                                               btTransform(btQuaternion::getIdentity(), rayTo),
                                                               body.body.get(), child->shape.get(), shapeWorld, probe);
                               if (probe.hasHit() && std::fabs(probe.m_closestHitFraction - fraction) < 1e-4f) {
                                   return child;
                               }
                           }
                           return nullptr;
                       });
        // A refused hit leaves the fraction unchanged, so it cannot hide an accepted collider
        // behind it.
        if (!ColliderPasses(record, filter)) {
            return m_closestHitFraction;
        }
        btVector3 normal = normalInWorldSpace
                               ? result.m_hitNormalLocal
                               : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        btVector3 point = from.lerp(to, fraction);
        InsertHit(out, owners, record, MakeHit(*record, point, normal, fraction * length, triangle), all);
        if (!all) {
            m_closestHitFraction = fraction;
            m_collisionObject = result.m_collisionObject;
        }
        return all ? m_closestHitFraction : fraction;
    }
};

// Room kept between a swept shape and a box part when telling whether the sweep could meet the
// part before a hit already found: far more than the distance at which a cast stops short.
constexpr float ReachSlack = 0.01f;

// The least fraction of the sweep from `from` by `travel` at which `shape` could touch the box
// `part` at `partPose`: where the shape's extent along each of the box's axes first comes within
// ReachSlack of the box's (separated along any one axis, they do not touch). Above 1: never.
float EntryFraction(const btConvexShape& shape, const btTransform& from, const btVector3& travel,
                    const btBoxShape& part, const btTransform& partPose) {
    const btVector3 half = part.getHalfExtentsWithMargin();
    const float margin = shape.getMarginNonVirtual();
    // How far the shape reaches along `axis` (unit) towards `local` (the axis in its own frame).
    const auto reach = [&](const btVector3& axis, const btVector3& local) {
        // The support point is taken without the margin, which is added along the unit axis
        // instead; this gives the shape's full extent in that direction.
        return axis.dot(from * shape.localGetSupportVertexWithoutMarginNonVirtual(local)) + margin;
    };
    // The shape must overlap the box along all three axes to touch it, so the latest of the three
    // entries counts. The result is a lower bound: the cast may still hit later or miss.
    float enter = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const btVector3 axis = partPose.getBasis().getColumn(i);
        // A vector times a matrix multiplies by the transpose, which for a rotation brings the
        // world axis into the shape's frame.
        const btVector3 local = axis * from.getBasis();
        const float centre = axis.dot(partPose.getOrigin());
        const float speed = axis.dot(travel);
        // Only the shape's side that moves towards the box matters (both when it moves along it).
        const float gapAhead = speed >= 0.0f ? centre - half[i] - ReachSlack - reach(axis, local) : -SIMD_INFINITY;
        const float gapBehind = speed <= 0.0f ? centre + half[i] + ReachSlack + reach(-axis, -local) : SIMD_INFINITY;
        if (speed > 0.0f) {
            // A sphere of radius 0.5 at 0 moving 20 towards a box centred at 10 with half size 1
            // has a gap of 10 - 1 - 0.01 - 0.5 = 8.49, so it enters at 0.4245. A gap already
            // closed is negative and leaves `enter` alone.
            enter = std::max(enter, gapAhead / speed);
        } else if (speed < 0.0f) {
            enter = std::max(enter, gapBehind / speed);
        } else if (gapAhead > 0.0f || gapBehind < 0.0f) {
            // Without movement along this axis a gap never closes, and 2 lies beyond any fraction
            // of the sweep.
            return 2.0f;
        }
    }
    return enter;
}

// Collects sweep hits as RayCollector does for rays, with one more test when a body's collider is
// swept: the two colliders must be allowed to touch.
struct SweepCollector : public btCollisionWorld::ConvexResultCallback {
    const PhysicsWorld::QueryFilter& filter;
    const PhysicsWorld& world;
    const ColliderRecord* swept; // a body's collider: only what it could touch counts
    bool all;
    float length;
    std::vector<RaycastHit>& out;
    std::vector<const ColliderRecord*>& owners;

    // Boxes too large for Bullet's cast, met by the broadphase; cast afterwards as the part in reach.
    mutable std::vector<btCollisionObject*> largeBoxes;

    SweepCollector(const PhysicsWorld::QueryFilter& f, const PhysicsWorld& w, const ColliderRecord* sweptCollider,
                   bool collectAll, float distance, std::vector<RaycastHit>& hits,
                   std::vector<const ColliderRecord*>& hitOwners)
        : filter(f), world(w), swept(sweptCollider), all(collectAll), length(distance), out(hits), owners(hitOwners) {
        owners.clear();
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (!ObjectPasses(object, filter) || !MayReport(*InfoOf(object))) {
            return false;
        }
        // Refusing the object keeps Bullet from casting against it, and noting it lets
        // SweepLargeBoxes do so later. The method is const in Bullet's interface, which is why the
        // list is mutable.
        if (IsLargeBox(*object->getCollisionShape())) {
            largeBoxes.push_back(object);
            return false;
        }
        return true;
    }

    // Whether a hit on the object could be kept at all: a cast costs far more than this check, and a
    // wheel's sweep always meets its own car's body, every collider of which it ignores.
    bool MayReport(const ObjectInfo& info) const {
        const auto reports = [&](const ColliderRecord* record) {
            return ColliderPasses(record, filter) && (swept == nullptr || world.CollidersMayTouch(*swept, *record));
        };
        if (info.collider != nullptr) {
            return reports(info.collider);
        }
        return info.body != nullptr && std::any_of(info.body->solids.begin(), info.body->solids.end(), reports);
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        int triangle = -1;
        // Despite its name this is used as a world position: it is compared with world bounds
        // below and reported as the hit point.
        btVector3 point = result.m_hitPointLocal;
        ColliderRecord* record = ResolveHit(
            result.m_hitCollisionObject, result.m_localShapeInfo, triangle,
            [&](const BodyRecord& body) -> ColliderRecord* {
                // The concave child whose bounds hold the hit point.
                for (ColliderRecord* child : body.solids) {
                    if (child->convex) {
                        continue;
                    }
                    btVector3 lo, hi;
                    child->shape->getAabb(
                        body.body->getWorldTransform() * (body.comLocal.inverse() * child->localToBody), lo, hi);
                    // A hit lies on the surface, and a flat mesh has bounds with hardly any
                    // thickness, so rounding could put the point just outside them. Where the
                    // bounds of two children overlap, the first in the list is taken.
                    btVector3 slack(0.01f, 0.01f, 0.01f);
                    lo -= slack;
                    hi += slack;
                    if (point.x() >= lo.x() && point.y() >= lo.y() && point.z() >= lo.z() && point.x() <= hi.x() &&
                        point.y() <= hi.y() && point.z() <= hi.z()) {
                        return child;
                    }
                }
                return nullptr;
            });
        // Checked again per collider, since MayReport lets a body through as soon as one of its
        // solids could count.
        if (!ColliderPasses(record, filter) || (swept != nullptr && !world.CollidersMayTouch(*swept, *record))) {
            return m_closestHitFraction;
        }
        btVector3 normal = normalInWorldSpace
                               ? result.m_hitNormalLocal
                               : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        InsertHit(out, owners, record, MakeHit(*record, point, normal, result.m_hitFraction * length, triangle), all);
        if (!all) {
            m_closestHitFraction = result.m_hitFraction;
        }
        return all ? m_closestHitFraction : result.m_hitFraction;
    }
};

// The part of a large box within a sweep's reach, and the least fraction at which the sweep could
// touch it.
struct BoxPartCast {
    btCollisionObject* object = nullptr;
    btVector3 half{0, 0, 0};
    btTransform pose = btTransform::getIdentity();
    // Stays 0 when no entry is computed, which keeps the part from being skipped as out of reach.
    float entry = 0.0f;
};

// What a cast handed to its callback, kept to be handed to another one later.
struct RecordedCast : public btCollisionWorld::ConvexResultCallback {
    btCollisionWorld::LocalConvexResult result{nullptr, nullptr, btVector3(0, 0, 0), btVector3(0, 0, 0), 1.0f};
    bool hit = false;

    // Keeps the nearest hit only, as the lowered fraction makes Bullet drop later ones. The flag
    // for the normal's space is not kept; SweepLargeBoxes passes true when it hands the result on.
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& convex, bool) override {
        result = convex;
        hit = true;
        m_closestHitFraction = convex.m_hitFraction;
        return convex.m_hitFraction;
    }
};

void CastBoxPart(const btConvexShape& shape, const btTransform& from, const btTransform& to, const BoxPartCast& cast,
                 btCollisionWorld::ConvexResultCallback& callback) {
    // The part is a temporary shape, but the cast names the original object, so ResolveHit still
    // finds the right collider. Nothing may hold on to the part after the call.
    const auto& box = static_cast<const btBoxShape&>(*cast.object->getCollisionShape());
    btBoxShape part(cast.half);
    part.setMargin(box.getMargin());
    part.setUserPointer(box.getUserPointer());
    btCollisionWorld::objectQuerySingle(&shape, from, to, cast.object, &part, cast.pose, callback, 0.0f);
}

// Casts `shape` against the part of each large box that its sweep from `from` to `to` can reach,
// in the order the broadphase met them (of two hits at the same distance, the first is kept). For
// the nearest hit only, a part the sweep can meet only beyond a hit already in hand is left out, as
// its hit would not be taken (a wheel on a road slab also reaches the grass box under it); the part
// it may meet first is cast ahead of the others for that hit, and its result handed over in turn.
void SweepLargeBoxes(const btConvexShape& shape, const btTransform& from, const btTransform& to,
                     const std::vector<btCollisionObject*>& boxes, SweepCollector& collector) {
    btVector3 lo, hi, lo2, hi2;
    shape.getAabb(from, lo, hi);
    shape.getAabb(to, lo2, hi2);
    // A sweep moves without turning, so the union of the bounds at both ends holds the shape all
    // along the way.
    lo.setMin(lo2);
    hi.setMax(hi2);
    const btVector3 travel = to.getOrigin() - from.getOrigin();
    const bool nearestOnly = !collector.all;
    std::array<BoxPartCast, 8> parts;
    size_t count = 0;
    size_t first = 0;
    for (btCollisionObject* object : boxes) {
        BoxPartCast part;
        part.object = object;
        const auto& box = static_cast<const btBoxShape&>(*object->getCollisionShape());
        if (!BoxPart(box, object->getWorldTransform(), lo, hi, BoxPartSlack, part.half, part.pose)) {
            continue;
        }
        // The array holds eight. With nine boxes or more none is stored, `count` stays 0 and the
        // loops below have nothing to do.
        if (count == parts.size() || boxes.size() > parts.size()) {
            // More than a sweep ever meets: each as it comes.
            CastBoxPart(shape, from, to, part, collector);
            continue;
        }
        parts[count++] = part;
    }
    // Where each part comes within reach: to pick the first, or to leave out those beyond a hit.
    if (nearestOnly && (count > 1 || collector.m_closestHitFraction < 1.0f)) {
        for (size_t i = 0; i < count; ++i) {
            BoxPartCast& part = parts[i];
            btBoxShape shapeOfPart(part.half);
            shapeOfPart.setMargin(part.object->getCollisionShape()->getMargin());
            part.entry = EntryFraction(shape, from, travel, shapeOfPart, part.pose);
            // Strictly less, so of parts with equal entries the one the broadphase met first is
            // chosen.
            if (part.entry < parts[first].entry) {
                first = i;
            }
        }
    }
    RecordedCast ahead;
    const bool castAhead = nearestOnly && count > 1;
    // The nearest distance known so far, whether from the broadphase pass or from the cast made
    // ahead. The collector itself does not yet know of the latter.
    float bound = collector.m_closestHitFraction;
    if (castAhead) {
        ahead.m_closestHitFraction = collector.m_closestHitFraction;
        CastBoxPart(shape, from, to, parts[first], ahead);
        if (ahead.hit) {
            bound = ahead.result.m_hitFraction;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const BoxPartCast& part = parts[i];
        if (castAhead && i == first) {
            // As the cast itself would have handed it over here.
            if (ahead.hit && ahead.result.m_hitFraction < collector.m_closestHitFraction) {
                collector.addSingleResult(ahead.result, true);
            }
            continue;
        }
        // Say one part has entry 0.6 and another, with entry 0.2, was cast ahead and hit at 0.3:
        // the first is skipped, as 0.6 is beyond 0.3. An entry equal to `bound` is still cast,
        // because at equal distance the earlier part must win.
        if (nearestOnly && (part.entry >= collector.m_closestHitFraction || part.entry > bound)) {
            continue;
        }
        CastBoxPart(shape, from, to, part, collector);
    }
}

// Gathers the colliders that touch the query object, each listed once however many contact points
// it gives.
struct OverlapCollector : public btCollisionWorld::ContactResultCallback {
    const PhysicsWorld::QueryFilter& filter;
    const btCollisionObject* query;
    std::vector<Collider*>& out;

    OverlapCollector(const PhysicsWorld::QueryFilter& f, const btCollisionObject* self, std::vector<Collider*>& hits)
        : filter(f), query(self), out(hits) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return ObjectPasses(static_cast<const btCollisionObject*>(proxy->m_clientObject), filter);
    }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper* wrap1, int, int) override {
        // Bullet also reports points that are close but still apart; only a distance of zero or
        // less counts as an overlap.
        if (point.getDistance() > 0.0f) {
            return 0.0f;
        }
        // Bullet may pass the pair in either order, so the other side is found by comparing with
        // the query object.
        const btCollisionObjectWrapper* other = wrap0->getCollisionObject() == query ? wrap1 : wrap0;
        ColliderRecord* record = ColliderOfWrapper(other);
        if (ColliderPasses(record, filter) && std::find(out.begin(), out.end(), record->collider) == out.end()) {
            out.push_back(record->collider);
        }
        return 0.0f;
    }
};

// Keeps the deepest contact between two objects and the direction that moves `a` out of the other.
// Depth starts at 0, so shapes that merely touch or are apart leave it there, which
// ComputePenetration takes as no overlap.
struct DeepestPoint : public btCollisionWorld::ContactResultCallback {
    const btCollisionObject* a;
    float depth = 0.0f;
    btVector3 direction{0, 0, 0};

    explicit DeepestPoint(const btCollisionObject* first) : a(first) {}

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        float d = -point.getDistance();
        if (d > depth) {
            depth = d;
            // The normal points from the second object towards the first.
            direction = wrap0->getCollisionObject() == a ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
        }
        return 0.0f;
    }
};

// Logs a non-finite origin or direction, a NaN distance or a direction shorter than about 1e-6. A
// distance of zero or less is refused silently, and an infinite one passes, to be cut to
// LongestQuery by the callers.
bool ValidRay(const Vector3& origin, const Vector3& direction, float maxDistance, const char* what) {
    if (!Vec3::IsFinite(origin) || !Vec3::IsFinite(direction) || std::isnan(maxDistance) ||
        Vec3::SqrMagnitude(direction) < 1e-12f) {
        Log::Error("Physics", "{} from ({}, {}, {}) along ({}, {}, {}) is not a query; it finds nothing", what,
                   origin.x, origin.y, origin.z, direction.x, direction.y, direction.z);
        return false;
    }
    return maxDistance > 0.0f;
}

// Bullet rays lose precision over huge spans; nothing in a map is further than this.
constexpr float LongestQuery = 100000.0f;

} // namespace

PhysicsWorld::QueryFilter PhysicsWorld::MakeFilter(LayerMask mask, QueryTriggerInteraction triggers) const {
    QueryFilter f;
    f.mask = mask;
    f.hitTriggers = triggers == QueryTriggerInteraction::Collide ||
                    (triggers == QueryTriggerInteraction::UseGlobal && queriesHitTriggers);
    return f;
}

// `direction` need not have unit length. With direction (0,0,5) and maxDistance 10 the ray ends 10
// along z, and a hit at fraction 0.25 is reported at distance 2.5.
size_t PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance,
                             const QueryFilter& filter, bool all, std::vector<RaycastHit>& out) {
    out.clear();
    if (!ValidRay(origin, direction, maxDistance, "a ray")) {
        return 0;
    }
    // Runs before the cast, so that the query sees the world as PrepareQuery leaves it, and only
    // once the input has proved usable.
    PrepareQuery();
    float length = std::min(maxDistance, LongestQuery);
    btVector3 from = ToBt(origin);
    btVector3 to = from + ToBt(Vec3::Normalized(direction)) * length;
    RayCollector collector(filter, all, from, to, length, out, ownerScratch);
    world->rayTest(from, to, collector);
    if (all) {
        SortHits(out);
    }
    return out.size();
}

// Moves a convex shape along a straight line without turning it. `swept` is the body collider the
// shape belongs to, or null for a free shape; it narrows the hits to what that collider may touch.
size_t PhysicsWorld::Sweep(const btConvexShape& shape, const btTransform& from, const Vector3& direction,
                           float maxDistance, const QueryFilter& filter, bool all, std::vector<RaycastHit>& out,
                           const ColliderRecord* swept) {
    out.clear();
    if (!ValidRay(ToOb(from.getOrigin()), direction, maxDistance, "a sweep")) {
        return 0;
    }
    PrepareQuery();
    float length = std::min(maxDistance, LongestQuery);
    btTransform to = from;
    to.setOrigin(from.getOrigin() + ToBt(Vec3::Normalized(direction)) * length);
    SweepCollector collector(filter, *this, swept, all, length, out, ownerScratch);
    // A hull is cast through its quicker copy, which meets everything at the same points.
    HullSweepShape hull;
    // `cast` is a reference to one of the two shapes, so the copy has to live until both casts
    // below are done.
    const btConvexShape& cast =
        shape.getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE && hull.Copy(static_cast<const btConvexHullShape&>(shape))
            ? hull
            : shape;
    world->convexSweepTest(&cast, from, to, collector);
    // Must follow the broadphase pass, which fills largeBoxes and leaves the nearest fraction that
    // decides which parts can be skipped.
    SweepLargeBoxes(cast, from, to, collector.largeBoxes, collector);
    if (all) {
        SortHits(out);
    }
    return out.size();
}

// Sweeps each convex collider of a body separately and merges the results by the collider that was
// hit. Concave ones are passed over, as Bullet casts only convex shapes.
size_t PhysicsWorld::SweepBody(const BodyRecord& body, const Vector3& direction, float maxDistance,
                               const QueryFilter& filter, bool all, std::vector<RaycastHit>& out) {
    out.clear();
    // Called before the body's pose is read, so that the sweeps start from the prepared position.
    PrepareQuery();
    QueryFilter own = filter;
    // Adds the body itself to what is ignored; its own colliders would otherwise be met at the
    // start.
    own.skipBody = &body;
    std::vector<RaycastHit> part;
    // The Bullet transform sits at the centre of mass, so comLocal is undone to get the frame that
    // localToBody is relative to.
    btTransform pose = body.body->getWorldTransform() * body.comLocal.inverse();
    // Every convex collider of the body, triggers too, against what each of them may touch.
    for (const std::vector<ColliderRecord*>* list : {&body.solids, &body.triggers}) {
        for (const ColliderRecord* child : *list) {
            if (!child->shape || !child->shape->isConvex()) {
                continue;
            }
            Sweep(*static_cast<const btConvexShape*>(child->shape.get()), pose * child->localToBody, direction,
                  maxDistance, own, all, part, child);
            for (const RaycastHit& hit : part) {
                // If two of the body's colliders reach the same wall at 4 and at 3, only the hit
                // at 3 stays.
                auto same = std::find_if(out.begin(), out.end(),
                                         [&](const RaycastHit& h) { return h.collider == hit.collider; });
                if (same == out.end()) {
                    out.push_back(hit);
                } else if (hit.distance < same->distance) {
                    *same = hit;
                }
            }
        }
    }
    // In nearest-hit mode each child still adds up to one hit of its own, so the overall nearest
    // is known only after sorting.
    SortHits(out);
    if (!all && out.size() > 1) {
        out.resize(1);
    }
    return out.size();
}

// Lists the colliders that a shape overlaps at a fixed pose, in no particular order of distance.
// The result is empty if the position is not finite.
size_t PhysicsWorld::Overlap(const btCollisionShape& shape, const btTransform& pose, const QueryFilter& filter,
                             std::vector<Collider*>& out) {
    out.clear();
    if (!IsFinite(pose.getOrigin())) {
        Log::Error("Physics", "an overlap query at a non-finite position finds nothing");
        return 0;
    }
    PrepareQuery();
    // A temporary object that is never added to the world: contactTest only needs its shape and
    // transform. The cast is there because Bullet's setter takes a pointer to a non-const shape.
    btCollisionObject probe;
    probe.setCollisionShape(const_cast<btCollisionShape*>(&shape));
    probe.setWorldTransform(pose);
    OverlapCollector collector(filter, &probe, out);
    world->contactTest(&probe, collector);
    return out.size();
}

// Tells how far and which way to move `a` so that it leaves `b`: by `distance` along `direction`,
// for the deepest contact found. The poses given are used, not those the colliders have now, so it
// can test positions they have not taken.
bool PhysicsWorld::ComputePenetration(const Collider& a, const Pose& poseA, const Collider& b, const Pose& poseB,
                                      Vector3& direction, float& distance) {
    // Set first, so that each return of false leaves zeros rather than the caller's old values.
    direction = Vector3(0.0f);
    distance = 0.0f;
    Flush();
    const ColliderRecord* ra = a.record;
    const ColliderRecord* rb = b.record;
    if (ra == nullptr || rb == nullptr || !ra->shape || !rb->shape) {
        return false;
    }
    // Bullet has no contact test between two concave triangle meshes, so such a pair would look
    // like no overlap.
    if (!ra->convex && !rb->convex) {
        Log::Warning("Physics", "ComputePenetration needs one convex collider ('{}' and '{}' are both meshes)",
                     a.GetName(), b.GetName());
        return false;
    }
    btCollisionObject objectA;
    objectA.setCollisionShape(ra->shape.get());
    // The poses are those of the objects; shapeOffset places each shape relative to its own.
    objectA.setWorldTransform(ToBt(poseA.position, poseA.rotation) * ra->shapeOffset);
    btCollisionObject objectB;
    objectB.setCollisionShape(rb->shape.get());
    objectB.setWorldTransform(ToBt(poseB.position, poseB.rotation) * rb->shapeOffset);
    DeepestPoint deepest(&objectA);
    world->contactPairTest(&objectA, &objectB, deepest);
    if (deepest.depth <= 0.0f) {
        return false;
    }
    direction = Vec3::Normalized(ToOb(deepest.direction));
    distance = deepest.depth;
    return true;
}

// Gives back `point` itself when there is no shape or the input is not finite, which a caller
// cannot tell from a point inside the collider.
Vector3 PhysicsWorld::ClosestPoint(const Collider& collider, const Pose& pose, const Vector3& point) {
    Flush();
    const ColliderRecord* record = collider.record;
    if (record == nullptr || !record->shape || !Vec3::IsFinite(point)) {
        return point;
    }
    return ClosestPointOnShape(*record, ToBt(pose.position, pose.rotation) * record->shapeOffset, point);
}

// ---- single colliders ----

btTransform PhysicsWorld::ShapeWorldTransform(const ColliderRecord& record) const {
    // A broadphase handle means the collider's own object is in the world, so its transform
    // applies. Otherwise the body's does, and a collider with neither is placed by its game
    // transform.
    if (record.object && record.object->getBroadphaseHandle() != nullptr) {
        return record.object->getWorldTransform();
    }
    if (record.body != nullptr) {
        // Uses the simulated pose, which can differ from the body's transform while an
        // interpolated one is shown there.
        return record.body->body->getWorldTransform() * (record.body->comLocal.inverse() * record.localToBody);
    }
    return ToBt(record.transform->GetPosition(), record.transform->GetRotation()) * record.shapeOffset;
}

Bounds PhysicsWorld::ColliderBounds(const ColliderRecord& record) const {
    // A collider without a shape or not attached gets default bounds.
    if (!record.shape || !record.attached) {
        return {};
    }
    btTransform pose = ShapeWorldTransform(record);
    btVector3 lo, hi;
    if (record.shape->isConvex()) {
        // Supporting points along the six world axes: tight, where Bullet's boxes are padded.
        const auto& convex = static_cast<const btConvexShape&>(*record.shape);
        for (int axis = 0; axis < 3; ++axis) {
            btVector3 direction(0, 0, 0);
            direction[axis] = 1.0f;
            // The direction is turned into the shape's frame to find its farthest point, and that
            // point is brought back to the world. Only the coordinate along this axis is used.
            hi[axis] = (pose * convex.localGetSupportingVertex(direction * pose.getBasis()))[axis];
            lo[axis] = (pose * convex.localGetSupportingVertex(-direction * pose.getBasis()))[axis];
        }
    } else {
        record.shape->getAabb(pose, lo, hi);
    }
    // Centre and half size: from 1 to 5 along an axis gives 3 and 2.
    return {ToOb((lo + hi) * 0.5f), ToOb((hi - lo) * 0.5f)};
}

Vector3 PhysicsWorld::ClosestPointOnShape(const ColliderRecord& record, const btTransform& shapeWorld,
                                          const Vector3& point) const {
    if (!record.shape || !record.shape->isConvex()) {
        Log::Warning("Physics", "ClosestPoint needs a box, sphere, capsule or convex mesh collider ('{}' is none)",
                     record.collider != nullptr ? record.collider->GetName() : std::string("?"));
        return point;
    }
    if (record.shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
        // Exact, where GJK would round the box's edges by its margin.
        btVector3 half = static_cast<const btBoxShape*>(record.shape.get())->getHalfExtentsWithMargin();
        btVector3 local = shapeWorld.invXform(ToBt(point));
        // With half size 1, a local point (3, 0.5, 0) becomes (1, 0.5, 0). A point inside the box
        // is not changed by clamping, so it comes back as its own closest point.
        btVector3 clamped(std::clamp(local.x(), -half.x(), half.x()), std::clamp(local.y(), -half.y(), half.y()),
                          std::clamp(local.z(), -half.z(), half.z()));
        return ToOb(shapeWorld * clamped);
    }
    btGjkEpaSolver2::sResults result;
    // The point is passed as a sphere with radius 0, so the distance found is that from the point
    // itself.
    btScalar d = btGjkEpaSolver2::SignedDistance(
        ToBt(point), 0.0f, static_cast<const btConvexShape*>(record.shape.get()), shapeWorld, result);
    // Zero or less means on or inside the shape, and infinity that the solver found no answer;
    // both return the point unchanged.
    if (d <= 0.0f || d >= SIMD_INFINITY) {
        return point;
    }
    // The first witness lies on the collider's shape, the second on the query sphere.
    return ToOb(result.witnesses[0]);
}

// Tests one collider and ignores layers, trigger flags and whatever stands in front of it. `hit`
// is written only when the result is true.
bool PhysicsWorld::RaycastCollider(const ColliderRecord& record, const Vector3& origin, const Vector3& direction,
                                   float maxDistance, RaycastHit& hit) const {
    if (!record.shape || !record.attached || !ValidRay(origin, direction, maxDistance, "a collider ray")) {
        return false;
    }
    float length = std::min(maxDistance, LongestQuery);
    btVector3 from = ToBt(origin);
    btVector3 to = from + ToBt(Vec3::Normalized(direction)) * length;
    btCollisionWorld::ClosestRayResultCallback probe(from, to);
    // A collider without its own object borrows its body's, so an attached one must have either.
    // The shape and its pose are passed separately, which keeps the body's other colliders out of
    // the test.
    btCollisionObject* object = record.object ? record.object.get() : record.body->body.get();
    btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                    btTransform(btQuaternion::getIdentity(), to), object, record.shape.get(),
                                    ShapeWorldTransform(record), probe);
    if (!probe.hasHit()) {
        return false;
    }
    // This callback keeps no triangle, so the index is -1 even for a mesh.
    hit = MakeHit(record, probe.m_hitPointWorld, probe.m_hitNormalWorld, probe.m_closestHitFraction * length, -1);
    return true;
}

} // namespace ob
