/*
 * Free functions that game code calls to query and configure the one physics world. A query checks
 * its sizes, builds a temporary Bullet shape where it needs one, and lets PhysicsWorld write the
 * answers into a scratch vector that the world owns: hitScratch for rays and sweeps,
 * colliderScratch for overlaps. The public functions then take the first hit, copy the list out or
 * fill the caller's span. As the next query reuses the same vectors, results must be copied out
 * before another one runs. Settings are passed straight to the world.
 */
#include "platform/physics/Physics.h"

#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/BulletMath.h"
#include "platform/physics/PhysicsWorld.h"

#include <algorithm>

namespace ob {

using namespace detail;

// The hit holds a handle, not a pointer, so the collider is looked up at the time of the call and
// a null result is passed on as a null transform.
Transform* RaycastHit::GetTransform() const {
    Collider* c = collider.Get();
    return c != nullptr ? c->GetTransform() : nullptr;
}

namespace Physics {

namespace {

PhysicsWorld& W() { return PhysicsWorld::Get(); }

// Takes the front element, so it relies on the world putting the nearest hit first. `hit` keeps
// its old contents when nothing was found.
bool FirstHit(std::vector<RaycastHit>& hits, RaycastHit& hit) {
    if (hits.empty()) {
        return false;
    }
    hit = hits.front();
    return true;
}

// Copies as many hits as fit and drops the rest: five hits into a span of three writes the first
// three and returns 3. A return equal to the span's size therefore may mean that more were found.
int CopyHits(const std::vector<RaycastHit>& hits, std::span<RaycastHit> results) {
    size_t n = std::min(hits.size(), results.size());
    std::copy_n(hits.begin(), n, results.begin());
    return static_cast<int>(n);
}

// Same rule as CopyHits: the return value is the number written, not the number found, and an
// empty span gives 0.
int CopyColliders(const std::vector<Collider*>& found, std::span<Collider*> results) {
    size_t n = std::min(found.size(), results.size());
    std::copy_n(found.begin(), n, results.begin());
    return static_cast<int>(n);
}

// The finite test is needed besides the comparison, because NaN <= 0 is false and would otherwise
// pass. `what` names the query in the log line.
bool ValidRadius(float radius, const char* what) {
    if (!std::isfinite(radius) || radius <= 0.0f) {
        Log::Error("Physics", "{} with radius {} finds nothing", what, radius);
        return false;
    }
    return true;
}

// All three half extents must be above zero, so a flat box such as (1, 0, 1) is refused. The
// orientation need only be finite here; callers bring it to unit length afterwards.
bool ValidExtents(const Vector3& halfExtents, const Quaternion& orientation, const char* what) {
    if (!Vec3::IsFinite(halfExtents) || halfExtents.x <= 0.0f || halfExtents.y <= 0.0f || halfExtents.z <= 0.0f ||
        !Quat::IsFinite(orientation)) {
        Log::Error("Physics", "{} with half extents ({}, {}, {}) finds nothing", what, halfExtents.x, halfExtents.y,
                   halfExtents.z);
        return false;
    }
    return true;
}

// A capsule shape between two cap centres, and its pose.
struct CapsuleProbe {
    // Bullet's capsule lies along its local Y axis and its height runs between the cap centres,
    // without the caps. Radius 0.5 with centres 2 apart makes a capsule 3 long in all.
    btCapsuleShape shape;
    btTransform pose;
    // The pose turns local up onto the line from p0 to p1 and puts the shape's middle halfway
    // between them.
    CapsuleProbe(const Vector3& p0, const Vector3& p1, float radius)
        : shape(radius, Vec3::Distance(p0, p1)),
          pose(ToBt(Quat::FromToRotation(Vec3::Up(), p1 - p0)), ToBt((p0 + p1) * 0.5f)) {
        // Centres that coincide give no direction to turn towards, so the rotation is replaced by
        // identity. The shape is then practically a sphere and its orientation does not matter.
        if (Vec3::Distance(p0, p1) < 1e-6f) {
            pose.setRotation(btQuaternion::getIdentity());
        }
    }
};

// Leaves its hits in the world's hitScratch and returns the sweep's count. With `all` false the
// caller wants just the first hit.
size_t SphereSweep(const Vector3& origin, float radius, const Vector3& direction, float maxDistance, LayerMask mask,
                   QueryTriggerInteraction triggers, bool all) {
    PhysicsWorld& w = W();
    // Cleared before the radius check, because callers read the scratch without looking at the
    // returned count. Otherwise a refused sweep would hand them the hits of an earlier query.
    w.hitScratch.clear();
    if (!ValidRadius(radius, "a sphere cast")) {
        return 0;
    }
    // The shape lives on the stack for the length of this call, which spares an allocation per
    // query.
    btSphereShape sphere(radius);
    return w.Sweep(sphere, btTransform(btQuaternion::getIdentity(), ToBt(origin)), direction, maxDistance,
                   w.MakeFilter(mask, triggers), all, w.hitScratch);
}

size_t CapsuleSweep(const Vector3& p0, const Vector3& p1, float radius, const Vector3& direction, float maxDistance,
                    LayerMask mask, QueryTriggerInteraction triggers, bool all) {
    PhysicsWorld& w = W();
    w.hitScratch.clear();
    // The end points are checked before the probe is built, since its rotation and midpoint are
    // computed from them and would carry a NaN into Bullet.
    if (!ValidRadius(radius, "a capsule cast") || !Vec3::IsFinite(p0) || !Vec3::IsFinite(p1)) {
        return 0;
    }
    CapsuleProbe probe(p0, p1, radius);
    return w.Sweep(probe.shape, probe.pose, direction, maxDistance, w.MakeFilter(mask, triggers), all, w.hitScratch);
}

// Box counterpart of SphereSweep, with the same clear-then-check order and results in hitScratch.
size_t BoxSweep(const Vector3& center, const Vector3& halfExtents, const Vector3& direction,
                const Quaternion& orientation, float maxDistance, LayerMask mask, QueryTriggerInteraction triggers,
                bool all) {
    PhysicsWorld& w = W();
    w.hitScratch.clear();
    if (!ValidExtents(halfExtents, orientation, "a box cast")) {
        return 0;
    }
    btBoxShape box(ToBt(halfExtents));
    // A rotation in Bullet's transform assumes a unit quaternion, and ValidExtents lets other
    // lengths through, hence the normalize.
    return w.Sweep(box, ToBt(center, glm::normalize(orientation)), direction, maxDistance, w.MakeFilter(mask, triggers),
                   all, w.hitScratch);
}

// Overlaps gather colliders instead of hits, so they use colliderScratch and leave hitScratch
// alone. It too is emptied before the check, so that a refused query reads as having found
// nothing.
size_t SphereOverlap(const Vector3& position, float radius, LayerMask mask, QueryTriggerInteraction triggers) {
    PhysicsWorld& w = W();
    w.colliderScratch.clear();
    if (!ValidRadius(radius, "a sphere overlap")) {
        return 0;
    }
    btSphereShape sphere(radius);
    return w.Overlap(sphere, btTransform(btQuaternion::getIdentity(), ToBt(position)), w.MakeFilter(mask, triggers),
                     w.colliderScratch);
}

size_t BoxOverlap(const Vector3& center, const Vector3& halfExtents, const Quaternion& orientation, LayerMask mask,
                  QueryTriggerInteraction triggers) {
    PhysicsWorld& w = W();
    w.colliderScratch.clear();
    if (!ValidExtents(halfExtents, orientation, "a box overlap")) {
        return 0;
    }
    btBoxShape box(ToBt(halfExtents));
    // Bullet boxes keep their margin inside the extents, so the box is exactly this size.
    return w.Overlap(box, ToBt(center, glm::normalize(orientation)), w.MakeFilter(mask, triggers), w.colliderScratch);
}

// Uses the same probe as the capsule sweep, so p0 and p1 are the cap centres here as well and the
// shape reaches `radius` beyond them.
size_t CapsuleOverlap(const Vector3& p0, const Vector3& p1, float radius, LayerMask mask,
                      QueryTriggerInteraction triggers) {
    PhysicsWorld& w = W();
    w.colliderScratch.clear();
    if (!ValidRadius(radius, "a capsule overlap") || !Vec3::IsFinite(p0) || !Vec3::IsFinite(p1)) {
        return 0;
    }
    CapsuleProbe probe(p0, p1, radius);
    return w.Overlap(probe.shape, probe.pose, w.MakeFilter(mask, triggers), w.colliderScratch);
}

} // namespace

PhysicsWorld& World() { return PhysicsWorld::Get(); }

Vector3 GetGravity() { return W().gravity; }
void SetGravity(const Vector3& value) { W().SetGravity(value); }
void IgnoreLayerCollision(int a, int b, bool ignore) { W().IgnoreLayerCollision(a, b, ignore); }
bool GetIgnoreLayerCollision(int a, int b) { return W().GetIgnoreLayerCollision(a, b); }

// The world takes references, so null pointers are stopped here and logged.
void IgnoreCollision(Collider* a, Collider* b, bool ignore) {
    if (a == nullptr || b == nullptr) {
        Log::Error("Physics", "IgnoreCollision needs two colliders");
        return;
    }
    W().IgnoreCollision(*a, *b, ignore);
}

// A pair with a null in it counts as not ignored, without a log line.
bool GetIgnoreCollision(const Collider* a, const Collider* b) {
    return a != nullptr && b != nullptr && W().GetIgnoreCollision(*a, *b);
}

bool QueriesHitTriggers() { return W().queriesHitTriggers; }
void SetQueriesHitTriggers(bool value) { W().queriesHitTriggers = value; }
bool AutoSyncTransforms() { return W().autoSyncTransforms; }
void SetAutoSyncTransforms(bool value) { W().autoSyncTransforms = value; }
void SyncTransforms() { W().SyncTransforms(); }
SimulationMode GetSimulationMode() { return W().simulationMode; }
void SetSimulationMode(SimulationMode mode) { W().simulationMode = mode; }
void Simulate(float deltaSeconds) { W().Simulate(deltaSeconds); }
float GetBounceThreshold() { return W().GetBounceThreshold(); }
void SetBounceThreshold(float metresPerSecond) { W().SetBounceThreshold(metresPerSecond); }
float InterpolationAlpha() { return W().InterpolationAlpha(); }

// Forwards to the overload below with a hit that is thrown away, so both follow the same path.
bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, LayerMask mask,
             QueryTriggerInteraction triggers) {
    RaycastHit hit;
    return Raycast(origin, direction, hit, maxDistance, mask, triggers);
}

bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance, LayerMask mask,
             QueryTriggerInteraction triggers) {
    PhysicsWorld& w = W();
    // The scratch is not cleared on this side as the sweeps do, so FirstHit depends on
    // PhysicsWorld::Raycast leaving just this ray's hits in it.
    w.Raycast(origin, direction, maxDistance, w.MakeFilter(mask, triggers), false, w.hitScratch);
    return FirstHit(w.hitScratch, hit);
}

std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance, LayerMask mask,
                                   QueryTriggerInteraction triggers) {
    PhysicsWorld& w = W();
    w.Raycast(origin, direction, maxDistance, w.MakeFilter(mask, triggers), true, w.hitScratch);
    // Returns a copy, so the caller's list survives later queries while the scratch keeps its
    // capacity for them.
    return w.hitScratch;
}

int RaycastNonAlloc(const Vector3& origin, const Vector3& direction, std::span<RaycastHit> results, float maxDistance,
                    LayerMask mask, QueryTriggerInteraction triggers) {
    PhysicsWorld& w = W();
    // Asks for all hits even when `results` is small, because the cut to the span's size is made
    // afterwards in CopyHits.
    w.Raycast(origin, direction, maxDistance, w.MakeFilter(mask, triggers), true, w.hitScratch);
    return CopyHits(w.hitScratch, results);
}

bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit, float maxDistance,
                LayerMask mask, QueryTriggerInteraction triggers) {
    // The returned count is not needed: a refused or empty sweep leaves the scratch empty, which
    // FirstHit turns into false.
    SphereSweep(origin, radius, direction, maxDistance, mask, triggers, false);
    return FirstHit(W().hitScratch, hit);
}

std::vector<RaycastHit> SphereCastAll(const Vector3& origin, float radius, const Vector3& direction, float maxDistance,
                                      LayerMask mask, QueryTriggerInteraction triggers) {
    SphereSweep(origin, radius, direction, maxDistance, mask, triggers, true);
    return W().hitScratch;
}

int SphereCastNonAlloc(const Vector3& origin, float radius, const Vector3& direction, std::span<RaycastHit> results,
                       float maxDistance, LayerMask mask, QueryTriggerInteraction triggers) {
    // Collects every hit first and trims to the span afterwards, like RaycastNonAlloc.
    SphereSweep(origin, radius, direction, maxDistance, mask, triggers, true);
    return CopyHits(W().hitScratch, results);
}

bool CapsuleCast(const Vector3& point1, const Vector3& point2, float radius, const Vector3& direction, RaycastHit& hit,
                 float maxDistance, LayerMask mask, QueryTriggerInteraction triggers) {
    CapsuleSweep(point1, point2, radius, direction, maxDistance, mask, triggers, false);
    return FirstHit(W().hitScratch, hit);
}

std::vector<RaycastHit> CapsuleCastAll(const Vector3& point1, const Vector3& point2, float radius,
                                       const Vector3& direction, float maxDistance, LayerMask mask,
                                       QueryTriggerInteraction triggers) {
    // Passing true for `all` is the one difference from CapsuleCast's sweep; the hits are then
    // copied out whole.
    CapsuleSweep(point1, point2, radius, direction, maxDistance, mask, triggers, true);
    return W().hitScratch;
}

bool BoxCast(const Vector3& center, const Vector3& halfExtents, const Vector3& direction, RaycastHit& hit,
             const Quaternion& orientation, float maxDistance, LayerMask mask, QueryTriggerInteraction triggers) {
    // BoxSweep takes the direction before the orientation; both are plain math types, so keep the
    // order in step with its signature.
    BoxSweep(center, halfExtents, direction, orientation, maxDistance, mask, triggers, false);
    return FirstHit(W().hitScratch, hit);
}

std::vector<RaycastHit> BoxCastAll(const Vector3& center, const Vector3& halfExtents, const Vector3& direction,
                                   const Quaternion& orientation, float maxDistance, LayerMask mask,
                                   QueryTriggerInteraction triggers) {
    BoxSweep(center, halfExtents, direction, orientation, maxDistance, mask, triggers, true);
    return W().hitScratch;
}

std::vector<Collider*> OverlapSphere(const Vector3& position, float radius, LayerMask mask,
                                     QueryTriggerInteraction triggers) {
    // Fills colliderScratch, which is copied on return. The copied pointers do not own the
    // colliders.
    SphereOverlap(position, radius, mask, triggers);
    return W().colliderScratch;
}

int OverlapSphereNonAlloc(const Vector3& position, float radius, std::span<Collider*> results, LayerMask mask,
                          QueryTriggerInteraction triggers) {
    SphereOverlap(position, radius, mask, triggers);
    return CopyColliders(W().colliderScratch, results);
}

std::vector<Collider*> OverlapBox(const Vector3& center, const Vector3& halfExtents, const Quaternion& orientation,
                                  LayerMask mask, QueryTriggerInteraction triggers) {
    BoxOverlap(center, halfExtents, orientation, mask, triggers);
    return W().colliderScratch;
}

int OverlapBoxNonAlloc(const Vector3& center, const Vector3& halfExtents, std::span<Collider*> results,
                       const Quaternion& orientation, LayerMask mask, QueryTriggerInteraction triggers) {
    // Colliders beyond the span's size are dropped by CopyColliders, so size `results` for the
    // largest count expected.
    BoxOverlap(center, halfExtents, orientation, mask, triggers);
    return CopyColliders(W().colliderScratch, results);
}

std::vector<Collider*> OverlapCapsule(const Vector3& point0, const Vector3& point1, float radius, LayerMask mask,
                                      QueryTriggerInteraction triggers) {
    CapsuleOverlap(point0, point1, radius, mask, triggers);
    return W().colliderScratch;
}

int OverlapCapsuleNonAlloc(const Vector3& point0, const Vector3& point1, float radius, std::span<Collider*> results,
                           LayerMask mask, QueryTriggerInteraction triggers) {
    CapsuleOverlap(point0, point1, radius, mask, triggers);
    return CopyColliders(W().colliderScratch, results);
}

bool CheckSphere(const Vector3& position, float radius, LayerMask mask, QueryTriggerInteraction triggers) {
    // Runs the full overlap and tests the count, so it costs as much as OverlapSphere apart from
    // the copy, and it overwrites colliderScratch too.
    return SphereOverlap(position, radius, mask, triggers) > 0;
}

bool CheckBox(const Vector3& center, const Vector3& halfExtents, const Quaternion& orientation, LayerMask mask,
              QueryTriggerInteraction triggers) {
    // Invalid extents give a count of 0 and so read as free space, with the log line as the sign
    // of the mistake.
    return BoxOverlap(center, halfExtents, orientation, mask, triggers) > 0;
}

Vector3 ClosestPoint(const Vector3& point, const Collider& collider, const Vector3& position,
                     const Quaternion& rotation) {
    // The given pose is passed on in place of the collider's own, with its rotation brought to
    // unit length first.
    return W().ClosestPoint(collider, {position, glm::normalize(rotation)}, point);
}

bool ComputePenetration(const Collider& colliderA, const Vector3& positionA, const Quaternion& rotationA,
                        const Collider& colliderB, const Vector3& positionB, const Quaternion& rotationB,
                        Vector3& direction, float& distance) {
    // Both rotations are normalized before they reach the world, which fills in `direction` and
    // `distance`. Use those two when the result is true.
    return W().ComputePenetration(colliderA, {positionA, glm::normalize(rotationA)}, colliderB,
                                  {positionB, glm::normalize(rotationB)}, direction, distance);
}

} // namespace Physics
} // namespace ob
