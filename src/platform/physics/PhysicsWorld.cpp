/*
 * Keeps a Bullet dynamics world in step with the engine's colliders, rigid bodies and joints.
 * Registering, removing or changing a component only marks its record dirty; Flush later applies
 * the marks, bodies first, then colliders, body properties and joints. Every Bullet object points
 * to an ObjectInfo, through which the broadphase filter, dispatcher and contact callback find the
 * owning body and collider. Bullet moves a body by its centre of mass, so comLocal converts
 * between that frame and the object's own. While contacts are being delivered, Flush does nothing
 * and the marks wait for a later one.
 */
#include "platform/physics/PhysicsWorld.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxTriangleCollision.h"
#include "platform/physics/BulletMath.h"
#include "platform/physics/LargeBoxCollision.h"
#include "platform/physics/PhysicsWorldInternal.h"
#include "platform/physics/Rigidbody.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>

#include <algorithm>

namespace ob {

using namespace detail;

namespace {
// The world that Bullet's global callbacks work for, as they take no user pointer. The first
// constructor sets it, and that world's destructor clears it; Find and Get return it too.
PhysicsWorld* current = nullptr;

// Puts the smaller id first, so that a pair has one key whichever way round it is given: (7, 3)
// and (3, 7) both become (3, 7).
std::pair<uint64_t, uint64_t> PairKey(uint64_t a, uint64_t b) { return a < b ? std::pair{a, b} : std::pair{b, a}; }

// Bullet wants the point relative to the centre of mass. An object that is no rigid body, such as
// a static collider or a trigger, counts as standing still.
btVector3 PointVelocity(const btCollisionObject* object, const btVector3& point) {
    const btRigidBody* body = btRigidBody::upcast(object);
    return body != nullptr ? body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition())
                           : btVector3(0, 0, 0);
}

// Tags every new contact point with its two colliders and gives it their combined material.
bool OnContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                    const btCollisionObjectWrapper* wrap1, int, int) {
    // Without both records the point stays untagged and keeps the friction and restitution Bullet
    // has worked out for it.
    ColliderRecord* a = ColliderOfWrapper(wrap0);
    ColliderRecord* b = ColliderOfWrapper(wrap1);
    if (a == nullptr || b == nullptr) {
        return false;
    }
    // A contact point can outlive its colliders, so it carries slot and generation numbers instead
    // of pointers. ResolveSlot turns them back into a record, or into null once the slot has been
    // freed or reused. Bullet's own part and triangle indices in these fields are overwritten.
    point.m_index0 = static_cast<int>(a->slot);
    point.m_partId0 = static_cast<int>(a->generation);
    point.m_index1 = static_cast<int>(b->slot);
    point.m_partId1 = static_cast<int>(b->generation);
    point.m_contactPointFlags |= TaggedContactPoint;
    // Triggers have no contact response, so their points need the tag but no material.
    if (a->isTrigger || b->isTrigger) {
        return true;
    }
    const PhysicMaterial& ma = a->Material();
    const PhysicMaterial& mb = b->Material();
    bool resting = false;
    // Velocities matter only for choosing between static and dynamic friction, so the work is
    // skipped when both materials have equal values for the two.
    if (ma.staticFriction != ma.dynamicFriction || mb.staticFriction != mb.dynamicFriction) {
        btVector3 relative = PointVelocity(wrap0->getCollisionObject(), point.m_positionWorldOnA) -
                             PointVelocity(wrap1->getCollisionObject(), point.m_positionWorldOnB);
        // Removing the part along the normal leaves the sliding speed. With normal (0, 1, 0) and
        // relative velocity (0.3, -2, 0.4), the remainder is (0.3, 0, 0.4), a slide of 0.5 m/s.
        // The threshold is squared to match length2, which saves a square root.
        btVector3 tangential = relative - point.m_normalWorldOnB * relative.dot(point.m_normalWorldOnB);
        resting = tangential.length2() < PhysicMaterial::StaticFrictionSpeed * PhysicMaterial::StaticFrictionSpeed;
    }
    float fa = resting ? ma.staticFriction : ma.dynamicFriction;
    float fb = resting ? mb.staticFriction : mb.dynamicFriction;
    // Friction has just a lower bound and may exceed 1, whereas the combined bounciness below is
    // held between 0 and 1.
    point.m_combinedFriction = std::max(0.0f, PhysicMaterial::Combine(fa, ma.frictionCombine, fb, mb.frictionCombine));
    point.m_combinedRestitution = std::clamp(
        PhysicMaterial::Combine(ma.bounciness, ma.bounceCombine, mb.bounciness, mb.bounceCombine), 0.0f, 1.0f);
    return true;
}

// Per child shape of compounds: the layer matrix, excluded layers and ignored pairs.
bool ChildShapesMayTouch(const btCollisionShape* shape0, const btCollisionShape* shape1) {
    // The user pointer of a collision shape is expected to be its ColliderRecord. A shape without
    // one is let through, as there is nothing to filter it by.
    auto* a = static_cast<const ColliderRecord*>(shape0->getUserPointer());
    auto* b = static_cast<const ColliderRecord*>(shape1->getUserPointer());
    if (a == nullptr || b == nullptr || current == nullptr) {
        return true;
    }
    return current->CollidersMayTouch(*a, *b);
}

float ContactOffsetOf(const btCollisionObject* object) {
    const ObjectInfo* info = InfoOf(object);
    return info != nullptr ? info->contactOffset : 0.01f;
}

// A body whose collisions are switched off takes part in no pair: neither its own shape nor a
// trigger riding on it. Read from the component, so that the switch outlives the body's record.
bool CollisionsOff(const ObjectInfo* info) {
    // A static collider has no owner and a removed body no longer has its component; both count as
    // having collisions on. Reading the component directly also means the switch takes effect here
    // before the next flush.
    return info != nullptr && info->owner != nullptr && info->owner->rb != nullptr &&
           !info->owner->rb->GetDetectCollisions();
}

} // namespace

// A record outlives its component until the next flush, so a contact in between may find collider
// null; it then gets the default material, as does a collider with none assigned.
PhysicMaterial const& ColliderRecord::Material() const {
    if (collider != nullptr && collider->GetSharedMaterial()) {
        return *collider->GetSharedMaterial();
    }
    return PhysicMaterial::Default();
}

MeshData::~MeshData() = default;

// The dispatcher lets kinematic and static colliders meet (the broadphase filter already dropped
// static-static pairs) and sizes each manifold's reach from the colliders' contact offsets.
struct PhysicsWorld::Dispatcher : public btCollisionDispatcher {
    explicit Dispatcher(btCollisionConfiguration* configuration) : btCollisionDispatcher(configuration) {}

    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        // Two inactive objects cannot come to touch anew, so their pair costs nothing. This is
        // also why a newly added static collider starts awake and a trigger on a body is kept from
        // sleeping: asleep, they would miss sleeping bodies.
        if (!a->isActive() && !b->isActive()) {
            return false;
        }
        // Continuous sweeps ask here too, not only the broadphase filter.
        if (CollisionsOff(InfoOf(a)) || CollisionsOff(InfoOf(b))) {
            return false;
        }
        // Each object holds its own exclusions, so both sides are asked.
        return a->checkCollideWith(b) && b->checkCollideWith(a);
    }

    btPersistentManifold* getNewManifold(const btCollisionObject* b0, const btCollisionObject* b1) override {
        btPersistentManifold* manifold = btCollisionDispatcher::getNewManifold(b0, b1);
        // Points further apart than this are dropped from the manifold. Two colliders with an
        // offset of 0.01 give a reach of 0.02 m.
        manifold->setContactBreakingThreshold(ContactOffsetOf(b0) + ContactOffsetOf(b1));
        return manifold;
    }
};

// Bullet's near callback with one change: a static object goes first. Contact points persist in
// the first object's frame, and a rolling capsule whose points ride along with it gains energy.
static void StaticFirstNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                    const btDispatcherInfo& info) {
    auto* object0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* object1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const ObjectInfo* info0 = InfoOf(object0);
    const ObjectInfo* info1 = InfoOf(object1);
    // A null owner marks a static object. The swap gives the same order on every call for the
    // pair, which matters because the algorithm cached below is created for that order.
    if (info0 != nullptr && info1 != nullptr && info0->owner != nullptr && info1->owner == nullptr) {
        std::swap(object0, object1);
    }
    if (!dispatcher.needsCollision(object0, object1)) {
        return;
    }
    btCollisionObjectWrapper wrap0(nullptr, object0->getCollisionShape(), object0, object0->getWorldTransform(), -1,
                                   -1);
    btCollisionObjectWrapper wrap1(nullptr, object1->getCollisionShape(), object1, object1->getWorldTransform(), -1,
                                   -1);
    // The algorithm is made once and stays with the pair, chosen by the shapes of that moment.
    // Code that changes a body's shape must therefore refresh its broadphase proxy, so that the
    // pair is found afresh.
    if (pair.m_algorithm == nullptr) {
        pair.m_algorithm = dispatcher.findAlgorithm(&wrap0, &wrap1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    }
    if (pair.m_algorithm == nullptr) {
        return;
    }
    btManifoldResult result(&wrap0, &wrap1);
    if (info.m_dispatchFunc == btDispatcherInfo::DISPATCH_DISCRETE) {
        pair.m_algorithm->processCollision(&wrap0, &wrap1, info, &result);
    } else {
        // In continuous mode no contacts are made here; the earliest time of impact over all pairs
        // is kept in the dispatch info.
        btScalar toi = pair.m_algorithm->calculateTimeOfImpact(object0, object1, info, &result);
        if (info.m_timeOfImpact > toi) {
            info.m_timeOfImpact = toi;
        }
    }
}

// Runs each island batch with the largest solver iteration count among its bodies.
struct PhysicsWorld::Solver : public btSequentialImpulseConstraintSolver {
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                        btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                        btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override {
        // User index 2 holds the solverIterations that ApplyBodySettings stored in the body. With
        // bodies asking for 6 and 20, the whole group runs 20.
        int iterations = 0;
        for (int i = 0; i < numBodies; ++i) {
            iterations = std::max(iterations, bodies[i]->getUserIndex2());
        }
        if (iterations <= 0 || iterations == info.m_numIterations) {
            return btSequentialImpulseConstraintSolver::solveGroup(
                bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer, dispatcher);
        }
        // The settings are copied because the same info is passed for the other groups too, which
        // must keep their own count.
        btContactSolverInfo local = info;
        local.m_numIterations = iterations;
        return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                               numConstraints, local, debugDrawer, dispatcher);
    }
};

// Broadphase pairs: never two static objects, never two parts of one body, then the layers (as a
// union over a compound's children; the children are filtered again one by one) and ignored pairs.
struct PhysicsWorld::Filter : public btOverlapFilterCallback {
    const PhysicsWorld* world = nullptr;

    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override {
        const ObjectInfo* a = InfoOf(static_cast<const btCollisionObject*>(proxy0->m_clientObject));
        const ObjectInfo* b = InfoOf(static_cast<const btCollisionObject*>(proxy1->m_clientObject));
        // Objects without an ObjectInfo were not made by this world's records, so no rule here can
        // judge them.
        if (a == nullptr || b == nullptr) {
            return true;
        }
        if (a->owner == nullptr && b->owner == nullptr) {
            return false;
        }
        // Equal owners also covers a body's own trigger against its own solids, which would
        // otherwise overlap all the time.
        if (a->owner == b->owner) {
            return false;
        }
        if (CollisionsOff(a) || CollisionsOff(b)) {
            return false;
        }
        // Both sides must accept each other. For an object on layer 3, whose layer bit is 8, the
        // pair ends here if the other's collideBits lack 8. A compound holds the union of its
        // children's bits, so passing this test is no final answer for it.
        if ((a->collideBits & b->layerBits) == 0 || (b->collideBits & a->layerBits) == 0) {
            return false;
        }
        // A collider is set when the object stands for exactly one, so the exact test can be made
        // now. For a compound it is null, and ChildShapesMayTouch decides child by child.
        if (a->collider != nullptr && b->collider != nullptr) {
            return world->CollidersMayTouch(*a->collider, *b->collider);
        }
        return true;
    }
};

PhysicsWorld::PhysicsWorld() {
    if (current != nullptr) {
        Log::Error("Physics", "a second physics world was made; the first one keeps the Bullet callbacks");
    }
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 8192;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 8192;
    // GImpact algorithms are allocated from the dispatcher's pool, so its blocks must be large
    // enough for them; the size has to be given before the configuration creates the pool.
    info.m_customCollisionAlgorithmMaxElementSize = static_cast<int>(sizeof(btGImpactCollisionAlgorithm));
    configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
    dispatcher = std::make_unique<Dispatcher>(configuration.get());
    dispatcher->setNearCallback(&StaticFirstNearCallback);
    btGImpactCollisionAlgorithm::registerAlgorithm(dispatcher.get());
    // Wraps Bullet's stock box-triangle function, which is fetched before the table entry is
    // replaced. The mesh functions below share the same fallback.
    boxTriangle = std::make_unique<BoxTriangleCreateFunc>(
        configuration->getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE));
    dispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE, boxTriangle.get());
    // Static meshes are scaled BVH meshes.
    for (bool meshFirst : {false, true}) {
        // Bullet looks algorithms up by an ordered pair of shape types, so each function is
        // registered for both orders and told through meshFirst which side is the mesh.
        boxMesh.push_back(std::make_unique<BoxMeshCreateFunc>(meshFirst, boxTriangle->fallback));
        dispatcher->registerCollisionCreateFunc(meshFirst ? SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE : BOX_SHAPE_PROXYTYPE,
                                                meshFirst ? BOX_SHAPE_PROXYTYPE : SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE,
                                                boxMesh.back().get());
    }
    for (int other : {CONVEX_HULL_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE}) {
        for (auto [first, second] : {std::pair{other, static_cast<int>(BOX_SHAPE_PROXYTYPE)},
                                     std::pair{static_cast<int>(BOX_SHAPE_PROXYTYPE), other}}) {
            // Four registrations in all: hull-box, box-hull, capsule-box and box-capsule. Each
            // wraps the stock function of its own order.
            largeBoxPairs.push_back(
                std::make_unique<LargeBoxCreateFunc>(configuration->getCollisionAlgorithmCreateFunc(first, second)));
            dispatcher->registerCollisionCreateFunc(first, second, largeBoxPairs.back().get());
        }
    }
    broadphase = std::make_unique<btDbvtBroadphase>();
    filter = std::make_unique<Filter>();
    // Must be set before the filter is used, as needBroadphaseCollision follows this pointer
    // without a test.
    filter->world = this;
    broadphase->getOverlappingPairCache()->setOverlapFilterCallback(filter.get());
    solver = std::make_unique<Solver>();
    world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                                      configuration.get());
    world->setGravity(ToBt(gravity));
    // Static objects sleep and are re-boxed by hand when moved, so that a large map costs nothing.
    world->setForceUpdateAllAabbs(false);
    // The last argument asks for the call before each internal step instead of after it; this
    // becomes the world's user pointer.
    world->setInternalTickCallback(&PhysicsWorld::PreTick, this, true);
    world->getSolverInfo().m_numIterations = defaultSolverIterations;
    // Penetration is always resolved by the split impulse, so that pushing overlapping shapes apart
    // adds no velocity (a fast inelastic hit would otherwise bounce at half a metre per second).
    world->getSolverInfo().m_splitImpulsePenetrationThreshold = 0.0f;
    // All bits set lets every layer meet every other one until IgnoreLayerCollision clears some.
    layerMatrix.fill(0xFFFFFFFFu);
    if (current == nullptr) {
        current = this;
        gContactAddedCallback = &OnContactAdded;
        gCompoundChildShapePairCallback = &ChildShapesMayTouch;
        gCompoundCompoundChildShapePairCallback = &ChildShapesMayTouch;
    }
}

// Components may outlive the world, so their record pointers are cleared before the records go.
// Objects leave the Bullet world while it still exists, and only then are the records and Bullet's
// parts freed.
PhysicsWorld::~PhysicsWorld() {
    shuttingDown = true;
    for (auto& joint : joints) {
        RemoveConstraint(*joint);
        if (joint->joint != nullptr) {
            joint->joint->record = nullptr;
        }
    }
    for (auto& record : colliderSlots) {
        if (record) {
            // A broadphase handle shows that the object is in the world. Solids on a body have no
            // object of their own there and leave with the body.
            if (record->object && record->object->getBroadphaseHandle() != nullptr) {
                world->removeCollisionObject(record->object.get());
            }
            if (record->collider != nullptr) {
                record->collider->record = nullptr;
            }
        }
    }
    for (auto& body : bodies) {
        if (body->inWorld) {
            world->removeRigidBody(body->body.get());
        }
        if (body->rb != nullptr) {
            body->rb->record = nullptr;
        }
    }
    // The world uses the solver, broadphase and dispatcher through raw pointers, so it goes first.
    // The dispatcher in turn refers to the registered create functions and the configuration,
    // which is why those are released after it.
    world.reset();
    joints.clear();
    bodies.clear();
    doomedBodies.clear();
    colliderSlots.clear();
    solver.reset();
    broadphase.reset();
    dispatcher.reset();
    boxMesh.clear();
    boxTriangle.reset();
    largeBoxPairs.clear();
    configuration.reset();
    // A second world never took over the global callbacks, so its end must not clear those of the
    // first.
    if (current == this) {
        current = nullptr;
        gContactAddedCallback = nullptr;
        gCompoundChildShapePairCallback = nullptr;
        gCompoundCompoundChildShapePairCallback = nullptr;
    }
}

PhysicsWorld* PhysicsWorld::Find() { return current; }

// Creates the world on first use and hands it to the engine as a module; callers that must not
// create one use Find.
PhysicsWorld& PhysicsWorld::Get() {
    if (current != nullptr) {
        return *current;
    }
    return *Engine::Instance().AddModule(std::make_unique<PhysicsWorld>());
}

void PhysicsWorld::OnShutdown() { shuttingDown = true; }

// ---- settings ----

void PhysicsWorld::SetGravity(const Vector3& value) {
    if (!Vec3::IsFinite(value)) {
        Log::Error("Physics", "gravity ({}, {}, {}) is not finite; kept", value.x, value.y, value.z);
        return;
    }
    gravity = value;
    world->setGravity(ToBt(value));
    // Bullet only tells awake bodies; sleeping ones would wake up with the old gravity.
    for (auto& body : bodies) {
        // Bodies awaiting removal have no component and are passed over; bodies without gravity
        // keep their zero.
        if (body->rb != nullptr && body->rb->UseGravity()) {
            body->body->setGravity(ToBt(value));
        }
    }
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        Log::Error("Physics", "IgnoreLayerCollision({}, {}): layers run from 0 to 31", a, b);
        return;
    }
    // The matrix is kept symmetric, so comparing one row is enough to see a change. Ignoring
    // layers 3 and 5 clears bit 5 in row 3 and bit 3 in row 5; doing it again changes nothing and
    // saves placing every collider anew.
    uint32_t before = layerMatrix[static_cast<size_t>(a)];
    if (ignore) {
        layerMatrix[static_cast<size_t>(a)] &= ~(1u << b);
        layerMatrix[static_cast<size_t>(b)] &= ~(1u << a);
    } else {
        layerMatrix[static_cast<size_t>(a)] |= 1u << b;
        layerMatrix[static_cast<size_t>(b)] |= 1u << a;
    }
    if (before != layerMatrix[static_cast<size_t>(a)]) {
        // Bullet keeps pairs it already found, so every object is placed again.
        MarkAllColliders(ColliderPlace);
    }
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        return false;
    }
    return (layerMatrix[static_cast<size_t>(a)] & (1u << b)) == 0;
}

void PhysicsWorld::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
    if (&a == &b) {
        return;
    }
    std::pair<uint64_t, uint64_t> pair = PairKey(a.GetInstanceID(), b.GetInstanceID());
    bool changed;
    if (ignore) {
        // Pairs are kept by instance id, so they also hold for colliders that have no record at
        // the moment. The counts say in how many ignored pairs an id occurs and must change only
        // together with the set, hence the test of the insert result.
        changed = ignoredPairs.insert(pair).second;
        if (changed) {
            ++ignoreCounts[pair.first];
            ++ignoreCounts[pair.second];
        }
    } else {
        changed = ignoredPairs.erase(pair) > 0;
        if (changed) {
            for (uint64_t id : {pair.first, pair.second}) {
                // An id in two ignored pairs drops to 1 and stays; at 0 its entry goes, since
                // mayBeIgnored asks merely whether an entry exists.
                if (--ignoreCounts[id] <= 0) {
                    ignoreCounts.erase(id);
                }
            }
        }
    }
    if (!changed) {
        return;
    }
    for (Collider* c : {&a, &b}) {
        // Both colliders are placed again so that Bullet forgets the pair it found under the old
        // rule. One without a record gets its flag in AddCollider.
        if (c->record != nullptr) {
            c->record->mayBeIgnored = ignoreCounts.count(c->record->instanceId) > 0;
            MarkCollider(c->record, ColliderPlace);
        }
    }
}

bool PhysicsWorld::GetIgnoreCollision(const Collider& a, const Collider& b) const {
    return ignoredPairs.count(PairKey(a.GetInstanceID(), b.GetInstanceID())) > 0;
}

void PhysicsWorld::SetBounceThreshold(float metresPerSecond) {
    if (!std::isfinite(metresPerSecond) || metresPerSecond < 0.0f) {
        Log::Error("Physics", "bounce threshold {} is not a speed; kept", metresPerSecond);
        return;
    }
    world->getSolverInfo().m_restitutionVelocityThreshold = metresPerSecond;
}

float PhysicsWorld::GetBounceThreshold() const { return world->getSolverInfo().m_restitutionVelocityThreshold; }

// The final test for two single colliders. Each mask already combines the layer matrix with the
// collider's excluded layers, so one side excluding the other is enough to keep them apart.
bool PhysicsWorld::CollidersMayTouch(const ColliderRecord& a, const ColliderRecord& b) const {
    if (((a.collideMask >> b.layer) & 1u) == 0 || ((b.collideMask >> a.layer) & 1u) == 0) {
        return false;
    }
    // An ignored pair raises the count of both its ids, so a collider whose flag is clear is in no
    // such pair and the set lookup can be skipped.
    if (a.mayBeIgnored && b.mayBeIgnored) {
        return ignoredPairs.count(PairKey(a.instanceId, b.instanceId)) == 0;
    }
    return true;
}

// Guards against stale tags on contact points. If slot 4 was freed at generation 1 and reused at
// generation 2, the tag (4, 1) gives null and not the new collider.
ColliderRecord* PhysicsWorld::ResolveSlot(int slot, int generation) const {
    if (slot < 0 || static_cast<size_t>(slot) >= colliderSlots.size()) {
        return nullptr;
    }
    ColliderRecord* record = colliderSlots[static_cast<size_t>(slot)].get();
    if (record == nullptr || static_cast<int>(record->generation) != generation) {
        return nullptr;
    }
    return record;
}

float PhysicsWorld::InterpolationAlpha() const {
    if (!Engine::HasInstance()) {
        return 1.0f;
    }
    const Clock& clock = Engine::Instance().GetClock();
    if (clock.fixedDeltaTime <= 0.0f) {
        return 1.0f;
    }
    // The share of a fixed step that has built up since the last one: 0.005 s of a 0.02 s step
    // gives 0.25. The clamp covers an accumulator holding more than a whole step.
    return std::clamp(static_cast<float>(clock.accumulator / clock.fixedDeltaTime), 0.0f, 1.0f);
}

// ---- component registration ----

void PhysicsWorld::AddCollider(Collider& collider) {
    if (collider.record != nullptr) {
        return;
    }
    uint32_t slot;
    if (!freeSlots.empty()) {
        // Freed slots are reused first. When the list has to grow, the generation list grows with
        // it, so the slot indexes both.
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        slot = static_cast<uint32_t>(colliderSlots.size());
        colliderSlots.emplace_back();
        slotGenerations.push_back(0);
    }
    auto record = std::make_unique<ColliderRecord>();
    record->collider = &collider;
    record->transform = collider.GetTransform();
    record->instanceId = collider.GetInstanceID();
    record->slot = slot;
    // Generations live outside the record, which is freed between two uses of a slot. They are
    // raised before use, so the first collider in a slot has generation 1.
    record->generation = ++slotGenerations[slot];
    record->serial = nextSerial++;
    record->mayBeIgnored = ignoreCounts.count(record->instanceId) > 0;
    record->info.collider = record.get();
    collider.record = record.get();
    colliderSlots[slot] = std::move(record);
    MarkCollider(collider.record, ColliderPlace | ColliderShape);
}

// Both links are cut at once, because the component may be destroyed before the next flush. The
// record stays in its slot until ProcessCollider frees it.
void PhysicsWorld::RemoveCollider(Collider& collider) {
    ColliderRecord* record = collider.record;
    if (record == nullptr) {
        return;
    }
    collider.record = nullptr;
    record->collider = nullptr;
    MarkCollider(record, ColliderRemove);
}

void PhysicsWorld::MarkCollider(ColliderRecord* record, uint32_t bits) {
    if (record == nullptr) {
        return;
    }
    record->dirty |= bits;
    // Bits add up over several calls while the record is listed once. A second entry would still
    // point to the record after FreeCollider had destroyed it.
    if (!record->queued) {
        record->queued = true;
        dirtyColliders.push_back(record);
    }
}

void PhysicsWorld::MarkAllColliders(uint32_t bits) {
    for (auto& record : colliderSlots) {
        if (record && record->collider != nullptr) {
            MarkCollider(record.get(), bits);
        }
    }
}

// Sets up the record and a Bullet body that is not yet in the world. ProcessBody adds it during
// the flush, once its colliders are attached and its mass is known.
void PhysicsWorld::AddBody(Rigidbody& rb) {
    if (rb.record != nullptr) {
        return;
    }
    auto record = std::make_unique<BodyRecord>();
    record->rb = &rb;
    record->transform = rb.GetTransform();
    record->compound = std::make_unique<btCompoundShape>();
    // Mass and inertia of 1 are placeholders that UpdateMass replaces. No motion state is given,
    // so poses are set on the body directly.
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, record->compound.get(), btVector3(1, 1, 1));
    record->body = std::make_unique<btRigidBody>(info);
    record->body->setUserPointer(&record->info);
    // Bullet calls OnContactAdded only where an object of the pair has this flag; without it the
    // contacts would be neither tagged nor given their materials.
    record->body->setCollisionFlags(record->body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    record->info.owner = record.get();
    record->info.body = record.get();
    Pose pose{record->transform->GetPosition(), record->transform->GetRotation()};
    record->body->setWorldTransform(ToBt(pose.position, pose.rotation));
    record->body->setInterpolationWorldTransform(record->body->getWorldTransform());
    record->previousPose = pose;
    record->currentPose = pose;
    // The version the body was placed with; a later difference tells that the transform has been
    // changed since.
    record->poseVersion = record->transform->PoseVersion();
    record->listIndex = bodies.size();
    rb.record = record.get();
    BodyRecord* raw = record.get();
    bodies.push_back(std::move(record));
    bodyOrderDirty = true;
    MarkBody(raw, BodyClaim | BodyMass | BodyFilter);
}

void PhysicsWorld::RemoveBody(Rigidbody& rb) {
    BodyRecord* record = rb.record;
    if (record == nullptr) {
        return;
    }
    rb.record = nullptr;
    record->rb = nullptr;
    MarkBody(record, BodyRemove);
}

// Queues the record even when bits is 0, which is enough for ProcessBody to apply its settings
// again.
void PhysicsWorld::MarkBody(BodyRecord* record, uint32_t bits) {
    if (record == nullptr) {
        return;
    }
    record->dirty |= bits;
    if (!record->queued) {
        record->queued = true;
        dirtyBodies.push_back(record);
    }
}

void PhysicsWorld::BodyParentChanged(BodyRecord* record) {
    bodyOrderDirty = true;
    if (record != nullptr && record->inWorld && record->rb != nullptr) {
        // A new parent that leaves the object where it was (a part torn off a car) bumps the pose
        // version but is no move by code. Taken for one, a re-parent between a frame's render write
        // and the next step would teleport the body back to its render pose.
        const Pose& held = record->interpolated ? record->renderPose : record->currentPose;
        Vector3 position = record->transform->GetPosition();
        // Re-expressing a pose in a new parent's frame rounds it by a few float steps.
        float slack = std::max(1e-4f, 1e-6f * glm::length(held.position));
        // The slack is 0.0001 m up to 100 m from the origin and grows beyond that, to 0.005 m at
        // 5000 m. The absolute value is taken because a quaternion and its negative are the same
        // rotation.
        if (glm::distance(position, held.position) <= slack &&
            std::fabs(glm::dot(record->transform->GetRotation(), held.rotation)) > 1.0f - 1e-6f) {
            record->poseVersion = record->transform->PoseVersion();
        }
    }
    MarkBody(record, 0);
}

void PhysicsWorld::AddJoint(Joint& joint) {
    if (joint.record != nullptr) {
        return;
    }
    auto record = std::make_unique<JointRecord>();
    record->joint = &joint;
    record->listIndex = joints.size();
    joint.record = record.get();
    JointRecord* raw = record.get();
    joints.push_back(std::move(record));
    MarkJoint(raw, JointBuild);
}

// As with colliders, the component is cut loose now, while the record with its constraint waits
// for the flush.
void PhysicsWorld::RemoveJoint(Joint& joint) {
    JointRecord* record = joint.record;
    if (record == nullptr) {
        return;
    }
    joint.record = nullptr;
    record->joint = nullptr;
    MarkJoint(record, JointRemove);
}

void PhysicsWorld::MarkJoint(JointRecord* record, uint32_t bits) {
    if (record == nullptr) {
        return;
    }
    record->dirty |= bits;
    if (!record->queued) {
        record->queued = true;
        dirtyJoints.push_back(record);
    }
}

// ---- flushing ----

void PhysicsWorld::Flush() {
    // The marks are kept, so a call turned away here loses nothing; a later flush picks them up.
    // The flushing flag stops a nested call from working on lists that are being walked.
    if (delivering || flushing || shuttingDown) {
        return;
    }
    if (dirtyBodies.empty() && dirtyColliders.empty() && dirtyJoints.empty()) {
        return;
    }
    // Placing new bodies and colliders and framing joints read transforms: they must see the true
    // poses, not the render poses of the frame.
    bool smoothed = interpolatedAny;
    RestoreTransforms();
    flushing = true;
    // Bodies first: a new body claims the colliders below it, a removed one hands them on.
    for (size_t i = 0; i < dirtyBodies.size(); ++i) {
        BodyRecord& body = *dirtyBodies[i];
        // DestroyBody only moves the record to doomedBodies, and its queued flag stays set, so
        // detaching its colliders cannot list it again. The later loop over the same list can
        // still read the record and skips it by its BodyRemove bit.
        if ((body.dirty & BodyRemove) != 0) {
            DestroyBody(body);
        } else if ((body.dirty & BodyClaim) != 0) {
            body.dirty &= ~BodyClaim;
            ClaimSubtree(body);
        }
    }
    // Comes after the bodies, which mark colliders to be claimed or handed on, and before the
    // second pass over them, because attaching or detaching a solid marks its body for new mass
    // and filter bits.
    for (size_t i = 0; i < dirtyColliders.size(); ++i) {
        ProcessCollider(*dirtyColliders[i]);
    }
    dirtyColliders.clear();
    for (size_t i = 0; i < dirtyBodies.size(); ++i) {
        BodyRecord& body = *dirtyBodies[i];
        body.queued = false;
        if ((body.dirty & BodyRemove) == 0) {
            ProcessBody(body);
        }
    }
    dirtyBodies.clear();
    // Joints come last: destroying a body and adding one to the world both mark joints, and a
    // constraint needs its bodies' final centre-of-mass frames.
    for (size_t i = 0; i < dirtyJoints.size(); ++i) {
        ProcessJoint(*dirtyJoints[i]);
    }
    dirtyJoints.clear();
    doomedBodies.clear();
    if (bodyOrderDirty) {
        SortBodies();
    }
    flushing = false;
    // Render poses that were showing on entry are put back, so a flush in the middle of a frame
    // does not make smoothed objects jump.
    if (smoothed) {
        InterpolateTransforms();
    }
}

// Called ahead of a query so that it sees pending changes. During contact delivery neither step
// does anything, and the query sees the world as it stands.
void PhysicsWorld::PrepareQuery() {
    Flush();
    if (autoSyncTransforms && !delivering) {
        SyncTransforms();
    }
}

// Climbs from the collider's own object to the root and takes the nearest registered body. A
// Rigidbody without a record, not yet added or already removed, is passed over, so its colliders
// go to a body further up or become static.
BodyRecord* PhysicsWorld::FindOwner(const Collider& collider) const {
    for (const Transform* t = collider.GetTransform(); t != nullptr; t = t->GetParent()) {
        for (const auto& component : t->GetGameObject()->Components()) {
            if (auto* rb = dynamic_cast<Rigidbody*>(component.get()); rb != nullptr && rb->record != nullptr) {
                return rb->record;
            }
        }
    }
    return nullptr;
}

// Marks every registered collider below the body, even those under a nested body. That does no
// harm, as ProcessCollider asks FindOwner for the nearest body of each.
void PhysicsWorld::ClaimSubtree(BodyRecord& body) {
    std::vector<Transform*> stack{body.transform};
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        for (const auto& component : t->GetGameObject()->Components()) {
            if (auto* c = dynamic_cast<Collider*>(component.get()); c != nullptr && c->record != nullptr) {
                MarkCollider(c->record, ColliderPlace);
            }
        }
        for (Transform* child : t->Children()) {
            stack.push_back(child);
        }
    }
}

void PhysicsWorld::DestroyBody(BodyRecord& body) {
    // Walks a copy, so that the body's own list may change during RemoveConstraint. Joints whose
    // component still exists are queued to be built again.
    for (JointRecord* joint : std::vector<JointRecord*>(body.joints)) {
        RemoveConstraint(*joint);
        if (joint->joint != nullptr) {
            MarkJoint(joint, JointBuild);
        }
    }
    // A copy again: Detach moves the last entry into the gap and would upset a loop over solids or
    // triggers.
    std::vector<ColliderRecord*> attached = body.solids;
    attached.insert(attached.end(), body.triggers.begin(), body.triggers.end());
    for (ColliderRecord* collider : attached) {
        Detach(*collider);
        if (collider->collider != nullptr) {
            MarkCollider(collider, ColliderPlace);
        }
    }
    if (body.inWorld) {
        world->removeRigidBody(body.body.get());
        body.inWorld = false;
    }
    // The last record fills the gap, so its listIndex must follow it. Removing index 1 of 4 moves
    // the record at 3 to 1. The order of bodies changes by this, which is why bodyOrder is kept
    // separately.
    size_t index = body.listIndex;
    std::unique_ptr<BodyRecord> owned = std::move(bodies[index]);
    if (index + 1 != bodies.size()) {
        bodies[index] = std::move(bodies.back());
        bodies[index]->listIndex = index;
    }
    bodies.pop_back();
    bodyOrderDirty = true;
    std::erase(bodyOrder, &body);
    // Freed at the end of the flush: the dirty list still names it.
    doomedBodies.push_back(std::move(owned));
}

void PhysicsWorld::ProcessCollider(ColliderRecord& record) {
    uint32_t bits = record.dirty;
    record.dirty = 0;
    record.queued = false;
    // A removed collider leaves Bullet before its record is freed, since Bullet holds pointers
    // into the record.
    if ((bits & ColliderRemove) != 0 || record.collider == nullptr) {
        Detach(record);
        FreeCollider(record);
        return;
    }
    Detach(record);
    record.transform = record.collider->GetTransform();
    BodyRecord* owner = FindOwner(*record.collider);
    bool onBody = owner != nullptr;
    // Building a shape is avoided when an old one will do. A change of scale needs a new one, and
    // so does a concave mesh moving between a body and the static world, which use different mesh
    // shapes.
    if ((bits & ColliderShape) != 0 || !record.shape ||
        !SameScale(record.builtScale, record.transform->GetLossyScale()) ||
        (!record.convex && record.builtOnBody != onBody)) {
        BuildShape(record, onBody);
    }
    Attach(record, owner);
}

void PhysicsWorld::FreeCollider(ColliderRecord& record) {
    uint32_t slot = record.slot;
    if (record.collider != nullptr) {
        record.collider->record = nullptr;
    }
    std::erase(freshStatics, &record);
    freeSlots.push_back(slot);
    // Destroys the record itself, so the reference must not be used afterwards; the slot number
    // was copied first for this reason.
    colliderSlots[slot].reset();
}

void PhysicsWorld::ReadColliderSettings(ColliderRecord& record) {
    const Collider& c = *record.collider;
    record.transform = c.GetTransform();
    record.layer = c.GetGameObject()->GetLayer();
    record.isTrigger = c.IsTrigger();
    // Bits survive if the matrix allows the layer and the collider does not exclude it. With a
    // full row and layer 3 excluded, the mask is 0xFFFFFFF7.
    record.collideMask = layerMatrix[static_cast<size_t>(record.layer)] & ~c.GetExcludeLayers().value;
    record.mayBeIgnored = ignoreCounts.count(record.instanceId) > 0;
}

btTransform PhysicsWorld::RelativeToBody(const BodyRecord& body, const ColliderRecord& record) const {
    btTransform bodyPose = ToBt(body.transform->GetPosition(), body.transform->GetRotation());
    btTransform colliderPose = ToBt(record.transform->GetPosition(), record.transform->GetRotation());
    // Bullet transforms carry no scale, so this is purely position and rotation. For an unrotated
    // body at x = 10 with a collider at x = 12 and no shape offset, the result is x = 2.
    btTransform relative = bodyPose.inverse() * colliderPose * record.shapeOffset;
    return relative;
}

// Gives the collider one of three places: a solid becomes a child of its body's compound, a
// trigger on a body gets its own kinematic object, and one without a body gets its own static
// object. Expects the record to be detached already.
void PhysicsWorld::Attach(ColliderRecord& record, BodyRecord* owner) {
    ReadColliderSettings(record);
    record.poseVersion = record.transform->PoseVersion();
    // A collider without a shape has its settings read but stays out of Bullet, with attached
    // still false.
    if (!record.shape) {
        return;
    }
    record.body = owner;
    record.info.owner = owner;
    record.info.layerBits = 1u << record.layer;
    record.info.collideBits = record.collideMask;
    record.info.contactOffset = record.collider->GetContactOffset();
    if (owner != nullptr && !record.isTrigger) {
        record.localToBody = RelativeToBody(*owner, record);
        // The compound's origin is the centre of mass, so the child's frame is converted from the
        // object's frame. UpdateMass puts it right again once the new collider has shifted that
        // centre.
        owner->compound->addChildShape(owner->comLocal.inverse() * record.localToBody, record.shape.get());
        record.listIndex = owner->solids.size();
        owner->solids.push_back(&record);
        MarkBody(owner, BodyMass | BodyFilter);
        owner->body->activate(true);
        if (!record.convex && !owner->rb->IsKinematic() && !owner->warnedConcave) {
            owner->warnedConcave = true;
            Log::Warning("Physics",
                         "'{}': a non-convex mesh collider on a dynamic body collides through GImpact "
                         "(slow); mark it convex where the shape allows",
                         record.collider->GetName());
        }
        record.attached = true;
        return;
    }
    // The object is kept across detaching and attaching, so just its shape, flags and pose are set
    // each time.
    if (!record.object) {
        record.object = std::make_unique<btCollisionObject>();
        record.object->setUserPointer(&record.info);
    }
    btCollisionObject& object = *record.object;
    object.setCollisionShape(record.shape.get());
    int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (record.isTrigger) {
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    }
    if (owner != nullptr) {
        // A trigger riding on a body: a kinematic object placed after every step.
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        record.localToBody = RelativeToBody(*owner, record);
        Pose pose = BodyObjectPose(*owner);
        object.setWorldTransform(ToBt(pose.position, pose.rotation) * record.localToBody);
        record.listIndex = owner->triggers.size();
        owner->triggers.push_back(&record);
    } else {
        flags |= btCollisionObject::CF_STATIC_OBJECT;
        object.setWorldTransform(ToBt(record.transform->GetPosition(), record.transform->GetRotation()) *
                                 record.shapeOffset);
        record.listIndex = statics.size();
        statics.push_back(&record);
    }
    object.setCollisionFlags(flags);
    object.setInterpolationWorldTransform(object.getWorldTransform());
    // Group and mask are open on purpose: with an overlap callback installed, Bullet leaves the
    // decision to Filter.
    world->addCollisionObject(&object, -1, -1);
    if (owner != nullptr) {
        object.forceActivationState(DISABLE_DEACTIVATION);
    } else {
        // Awake for one step, so that sleeping bodies already inside it are found; then asleep.
        object.forceActivationState(ACTIVE_TAG);
        freshStatics.push_back(&record);
    }
    record.attached = true;
}

void PhysicsWorld::Detach(ColliderRecord& record) {
    if (!record.attached) {
        record.body = nullptr;
        return;
    }
    record.attached = false;
    BodyRecord* owner = record.body;
    record.body = nullptr;
    record.info.owner = nullptr;
    // A broadphase handle means the collider has an object of its own, a static or a trigger.
    // Otherwise it is a solid inside its owner's compound.
    if (record.object && record.object->getBroadphaseHandle() != nullptr) {
        world->removeCollisionObject(record.object.get());
        std::vector<ColliderRecord*>& list = owner != nullptr ? owner->triggers : statics;
        size_t index = record.listIndex;
        if (index < list.size() && list[index] == &record) {
            // Removes the entry by moving the last one into its place and correcting that one's
            // index. If the record is itself the last, it is merely popped.
            list[index] = list.back();
            list[index]->listIndex = index;
            list.pop_back();
        }
        std::erase(freshStatics, &record);
        return;
    }
    if (owner != nullptr) {
        // The body may be using this collider's shape directly, without the compound. It is
        // switched back first, or it would go on pointing to a shape that may be freed next.
        if (owner->body->getCollisionShape() == record.shape.get()) {
            UseCompound(*owner, true);
        }
        owner->compound->removeChildShape(record.shape.get());
        size_t index = record.listIndex;
        if (index < owner->solids.size() && owner->solids[index] == &record) {
            owner->solids[index] = owner->solids.back();
            owner->solids[index]->listIndex = index;
            owner->solids.pop_back();
        }
        // Losing a solid shifts the centre of mass and may narrow the filter bits. The body is
        // also woken, as the part it rested on may be gone.
        MarkBody(owner, BodyMass | BodyFilter);
        owner->body->activate(true);
    }
}

void PhysicsWorld::ProcessBody(BodyRecord& record) {
    uint32_t bits = record.dirty;
    record.dirty = 0;
    // Filter bits come before anything that creates a proxy, because the broadphase filter reads
    // them when it looks for pairs.
    if ((bits & BodyFilter) != 0) {
        UpdateBodyFilter(record);
    }
    bool modeChanged = record.inWorld && record.kinematicInWorld != record.rb->IsKinematic();
    if (modeChanged) {
        // Bullet sorts bodies into its lists when they are added, so a kinematic switch re-enters.
        world->removeRigidBody(record.body.get());
        record.inWorld = false;
    }
    if (!record.inWorld && !record.placed) {
        PlaceOnFirstEntry(record);
    }
    if ((bits & (BodyMass | BodyMode)) != 0 || modeChanged || !record.inWorld) {
        UpdateMass(record);
    }
    if (!record.inWorld) {
        AddBodyToWorld(record);
    } else if ((bits & (BodyFilter | BodyCollisions)) != 0) {
        // Recreates the proxy, so pairs that Bullet kept under the old filter bits are dropped and
        // judged again.
        world->refreshBroadphaseProxy(record.body.get());
    }
    if ((bits & BodyCollisions) != 0) {
        // New proxies drop the pairs the switch ended, or find again those it allows; an awake body
        // finds the ground it rests on again.
        for (ColliderRecord* trigger : record.triggers) {
            if (trigger->object && trigger->object->getBroadphaseHandle() != nullptr) {
                world->refreshBroadphaseProxy(trigger->object.get());
            }
        }
        record.body->activate(true);
    }
    ApplyBodySettings(record);
    // Carries out a teleport that was put off during contact delivery. It comes after UpdateMass,
    // because the pose is converted with comLocal.
    if ((bits & BodyTeleport) != 0) {
        TeleportBody(record, record.teleportPose);
    }
    for (JointRecord* joint : record.joints) {
        if (joint->constraint) {
            // The centre-of-mass frame may have moved; the joint frames stay put on the objects.
            btTransform frameA = joint->a->comLocal.inverse() * joint->frameA;
            btTransform frameB = joint->b != nullptr ? joint->b->comLocal.inverse() * joint->frameB : joint->frameB;
            // A swapped joint was built with its bodies in reverse order, so the frames must be
            // handed over in reverse too.
            if (joint->swapped) {
                joint->constraint->setFrames(frameB, frameA);
            } else {
                joint->constraint->setFrames(frameA, frameB);
            }
        }
    }
}

void PhysicsWorld::PlaceOnFirstEntry(BodyRecord& record) {
    // The object may have moved since the component woke.
    record.placed = true;
    btTransform pose = ToBt(record.transform->GetPosition(), record.transform->GetRotation());
    record.body->setWorldTransform(pose * record.comLocal);
    record.body->setInterpolationWorldTransform(pose * record.comLocal);
    record.poseVersion = record.transform->PoseVersion();
    // Both poses are equal, so a body that has just entered is not drawn gliding in from where its
    // component woke.
    record.previousPose = record.currentPose = {record.transform->GetPosition(), record.transform->GetRotation()};
}

void PhysicsWorld::CatchUpNewBody(BodyRecord& record) {
    // A body made or woken since the last flush has Bullet's placeholder mass and inertia until it
    // joins the world; an impulse given meanwhile would be divided by those.
    if (record.inWorld) {
        return;
    }
    if (!delivering) {
        Flush();
        return;
    }
    // During the contact callbacks the world cannot take it in. A body outside the world has no
    // pairs, so its mass can be set at once; the flush after the callbacks sets it again with the
    // colliders it claims.
    if (!record.placed) {
        PlaceOnFirstEntry(record);
    }
    UpdateMass(record);
}

// Joins the bits of all solids: layers 0 and 3 give 1 | 8 = 9. The contact offset is the largest
// among them. Without solids the bits stay 0, and Filter rejects every pair with another described
// object.
void PhysicsWorld::UpdateBodyFilter(BodyRecord& record) {
    record.info.layerBits = 0;
    record.info.collideBits = 0;
    record.info.contactOffset = 0.0001f;
    for (const ColliderRecord* c : record.solids) {
        record.info.layerBits |= 1u << c->layer;
        record.info.collideBits |= c->collideMask;
        record.info.contactOffset = std::max(record.info.contactOffset, c->info.contactOffset);
    }
}

void PhysicsWorld::AddBodyToWorld(BodyRecord& record) {
    btRigidBody& body = *record.body;
    world->addRigidBody(&body, -1, -1);
    record.inWorld = true;
    // Remembers the mode it entered with, which ProcessBody compares with the component to notice
    // a kinematic switch.
    record.kinematicInWorld = record.rb->IsKinematic();
    if (record.kinematicInWorld) {
        body.forceActivationState(DISABLE_DEACTIVATION);
    } else {
        body.forceActivationState(ACTIVE_TAG);
        body.setDeactivationTime(0.0f);
    }
    UpdateFollowers(record);
    // Joints that waited for this body (on its object, or connected to it) can be built now.
    for (auto& joint : joints) {
        if (!joint->constraint && joint->joint != nullptr && !joint->joint->IsBroken()) {
            MarkJoint(joint.get(), JointBuild);
        }
    }
}

// Orders bodies by their depth in the transform tree, so that a parent comes before its children.
// The sort is stable, so bodies at equal depth keep the order they have in the list.
void PhysicsWorld::SortBodies() {
    for (auto& body : bodies) {
        int depth = 0;
        for (const Transform* t = body->transform->GetParent(); t != nullptr; t = t->GetParent()) {
            ++depth;
        }
        body->depth = depth;
    }
    bodyOrder.clear();
    for (auto& body : bodies) {
        bodyOrder.push_back(body.get());
    }
    std::stable_sort(bodyOrder.begin(), bodyOrder.end(),
                     [](const BodyRecord* a, const BodyRecord* b) { return a->depth < b->depth; });
    bodyOrderDirty = false;
}

// ---- bodies ----

Pose PhysicsWorld::BodyObjectPose(const BodyRecord& record) const {
    // Undoes the centre-of-mass offset. For an unrotated body with its centre at (5, 0, 0) and
    // comLocal at (0, 1, 0), the object is at (5, -1, 0).
    btTransform pose = record.body->getWorldTransform() * record.comLocal.inverse();
    return {ToOb(pose.getOrigin()), glm::normalize(ToOb(pose.getRotation()))};
}

// Takes the centre-of-mass frame, not the object's pose. The interpolation transform is set along
// with it so that Bullet sees no movement between the two, and the world inertia has to follow the
// new rotation.
void PhysicsWorld::PlaceBody(BodyRecord& record, const btTransform& com) {
    btRigidBody& body = *record.body;
    body.setWorldTransform(com);
    body.setInterpolationWorldTransform(com);
    body.updateInertiaTensor();
    if (record.inWorld) {
        world->updateSingleAabb(&body);
    }
    UpdateFollowers(record);
}

void PhysicsWorld::TeleportBody(BodyRecord& record, const Pose& pose) {
    // Bullet's objects must not be moved in the middle of the callbacks, so the pose waits for the
    // next flush. Of several teleports, the last one counts.
    if (delivering) {
        record.teleportPose = pose;
        MarkBody(&record, BodyTeleport);
        return;
    }
    PlaceBody(record, ToBt(pose.position, pose.rotation) * record.comLocal);
    // Setting both poses stops interpolation from sweeping the object across the distance. The
    // velocity is left as it was.
    record.previousPose = pose;
    record.currentPose = pose;
    record.body->activate(true);
}

void PhysicsWorld::UpdateFollowers(BodyRecord& record) {
    if (record.triggers.empty()) {
        return;
    }
    // Triggers hold their place relative to the object, not to the centre of mass, so they need no
    // update when that centre shifts.
    btTransform pose = record.body->getWorldTransform() * record.comLocal.inverse();
    for (ColliderRecord* trigger : record.triggers) {
        trigger->object->setWorldTransform(pose * trigger->localToBody);
        if (trigger->object->getBroadphaseHandle() != nullptr) {
            world->updateSingleAabb(trigger->object.get());
        }
    }
}

void PhysicsWorld::UpdateCompoundFrames(BodyRecord& record) {
    btCompoundShape& compound = *record.compound;
    btTransform toCom = record.comLocal.inverse();
    for (int i = 0; i < compound.getNumChildShapes(); ++i) {
        auto* child = static_cast<ColliderRecord*>(compound.getChildShape(i)->getUserPointer());
        if (child != nullptr) {
            // The last argument puts off recomputing the compound's bounds, which is done once
            // after the loop instead of for every child.
            compound.updateChildTransform(i, toCom * child->localToBody, false);
        }
    }
    compound.recalculateLocalAabb();
    // A lone collider whose frame is the centre-of-mass frame is the body's shape itself: Bullet
    // then treats it natively (compound children always collide child-first).
    bool direct = record.solids.size() == 1 && compound.getNumChildShapes() == 1 &&
                  SameTransform(compound.getChildTransform(0), btTransform::getIdentity());
    UseCompound(record, !direct);
}

void PhysicsWorld::UseCompound(BodyRecord& record, bool useCompound) {
    // Passing false requires a solid in the list, as the first one's shape is used. Detach passes
    // true and so needs none.
    btCollisionShape* wanted = useCompound ? record.compound.get() : record.solids.front()->shape.get();
    // Kept in step with the shape: Filter tests a lone collider directly but must leave a
    // compound, marked by null, to the child filter.
    record.info.collider = useCompound ? nullptr : record.solids.front();
    btRigidBody& body = *record.body;
    if (body.getCollisionShape() == wanted) {
        return;
    }
    body.setCollisionShape(wanted);
    if (record.inWorld) {
        // Pairs keep the algorithm made for the old shape.
        world->refreshBroadphaseProxy(&body);
    }
}

// Derives centre of mass and inertia from the solids by volume, lets the component's own values
// override them, then moves the centre-of-mass frame without moving the object. Needs the attached
// solids to be up to date.
void PhysicsWorld::UpdateMass(BodyRecord& record) {
    const Rigidbody::Settings& s = record.rb->GetSettings();
    btRigidBody& body = *record.body;
    float totalVolume = 0.0f;
    btVector3 weighted(0, 0, 0);
    for (const ColliderRecord* c : record.solids) {
        // Each solid counts by its volume: 1 at x = 0 and 3 at x = 4 give (0 + 12) / 4 = 3.
        totalVolume += c->volume;
        weighted += (c->localToBody * c->centroid) * c->volume;
    }
    btVector3 autoCom = totalVolume > 0.0f ? weighted / totalVolume : btVector3(0, 0, 0);
    btVector3 com = s.centerOfMassSet ? ToBt(s.centerOfMass) : autoCom;
    btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (totalVolume > 0.0f) {
        for (const ColliderRecord* c : record.solids) {
            float m = s.mass * c->volume / totalVolume;
            const btMatrix3x3& basis = c->localToBody.getBasis();
            // Turns the collider's inertia per unit mass from its own axes to the body's.
            btMatrix3x3 local = basis * c->unitInertia * basis.transpose();
            btVector3 d = c->localToBody * c->centroid - com;
            // The parallel axis theorem per unit mass. For an offset of (2, 0, 0) the diagonal is
            // 0, 4, 4: no extra resistance about the axis of the shift, and 4 about the other two.
            btMatrix3x3 shift(d.dot(d) - d.x() * d.x(), -d.x() * d.y(), -d.x() * d.z(), -d.y() * d.x(),
                              d.dot(d) - d.y() * d.y(), -d.y() * d.z(), -d.z() * d.x(), -d.z() * d.y(),
                              d.dot(d) - d.z() * d.z());
            for (int r = 0; r < 3; ++r) {
                tensor[r] += (local[r] + shift[r]) * m;
            }
        }
    } else {
        // Without colliders a body turns like a unit cube of its mass.
        tensor.setValue(s.mass / 6.0f, 0, 0, 0, s.mass / 6.0f, 0, 0, 0, s.mass / 6.0f);
    }
    btMatrix3x3 axes;
    const ColliderRecord* lone = record.solids.size() == 1 ? record.solids.front() : nullptr;
    const btMatrix3x3& j = lone != nullptr ? lone->unitInertia : tensor;
    // The shortcut needs a single solid, no centre of mass set by hand and no off-diagonal terms;
    // a set centre would make the shift term necessary.
    if (lone != nullptr && !s.centerOfMassSet && std::fabs(j[0][1]) + std::fabs(j[0][2]) + std::fabs(j[1][2]) < 1e-9f) {
        // A box, sphere or capsule is already diagonal in its own frame: keep that frame exactly.
        axes = lone->localToBody.getBasis();
        tensor.setValue(j[0][0] * s.mass, 0, 0, 0, j[1][1] * s.mass, 0, 0, 0, j[2][2] * s.mass);
    } else {
        // Leaves the principal moments on the diagonal and their directions in axes, which is the
        // form Bullet needs, as it keeps just three moments.
        tensor.diagonalize(axes, 1e-9f, 32);
    }
    const float minimumMoment = 1e-7f;
    // Bullet takes a moment of 0 as infinite, which would stop the body from turning about that
    // axis; the minimum rules that out.
    btVector3 principal(std::max(tensor[0][0], minimumMoment), std::max(tensor[1][1], minimumMoment),
                        std::max(tensor[2][2], minimumMoment));
    btQuaternion autoRotation;
    axes.getRotation(autoRotation);
    // The derived values are recorded even where the settings override them.
    record.autoCenterOfMass = ToOb(autoCom);
    record.autoInertia = ToOb(principal);
    record.autoInertiaRotation = glm::normalize(ToOb(autoRotation));

    btQuaternion rotation = s.inertiaRotationSet ? ToBt(s.inertiaTensorRotation) : autoRotation;
    btVector3 inertia = s.inertiaSet ? ToBt(s.inertiaTensor) : principal;
    btTransform comLocal(rotation.normalized(), com);

    // Keep the object where it is and the motion it has while the centre of mass moves in it.
    btTransform objectPose = body.getWorldTransform() * record.comLocal.inverse();
    btTransform previousObject = body.getInterpolationWorldTransform() * record.comLocal.inverse();
    btVector3 oldCom = body.getCenterOfMassPosition();
    // The old object poses were taken just above with the previous comLocal; once this is
    // overwritten they could no longer be recovered.
    record.comLocal = comLocal;
    UpdateCompoundFrames(record);
    btTransform newCom = objectPose * comLocal;
    if (record.inWorld) {
        // The velocity belongs to the centre of mass, so another point of a spinning body needs
        // another value. Spinning at 2 rad/s about z with the centre shifted by (1, 0, 0), it
        // gains (0, 2, 0).
        body.setLinearVelocity(body.getLinearVelocity() + body.getAngularVelocity().cross(newCom.getOrigin() - oldCom));
    }
    btTransform interpolation = previousObject * comLocal;
    body.setWorldTransform(newCom);
    // Bullet derives a kinematic body's velocity from the difference between these transforms, so
    // its earlier pose is kept. A dynamic body has its own velocity and gets equal ones.
    body.setInterpolationWorldTransform(record.rb->IsKinematic() ? interpolation : newCom);

    // Read before setMassProps, which marks a body of zero mass as static. Writing these flags
    // back removes that mark, so a kinematic body is not also static.
    int flags = body.getCollisionFlags();
    if (record.rb->IsKinematic()) {
        body.setMassProps(0.0f, btVector3(0, 0, 0));
        body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    } else {
        body.setMassProps(s.mass, inertia);
        body.setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    }
    body.updateInertiaTensor();
    if (record.inWorld) {
        world->updateSingleAabb(&body);
    }
}

void PhysicsWorld::ApplyBodySettings(BodyRecord& record) {
    const Rigidbody::Settings& s = record.rb->GetSettings();
    btRigidBody& body = *record.body;
    // Bullet multiplies velocity by (1 - damping) to the power of the step time, so this makes it
    // fall as exp(-drag * time). A drag of 1 gives a damping of about 0.632, and large drags
    // approach 1 without passing it.
    auto decay = [](float drag) { return drag > 0.0f ? 1.0f - std::exp(-drag) : 0.0f; };
    body.setDamping(decay(s.drag), decay(s.angularDrag));
    // The threshold is an energy per unit of mass, v * v / 2, turned into a speed: 0.005 gives
    // sqrt(0.01) = 0.1. The same number serves for linear and angular speed.
    float sleepSpeed = std::sqrt(2.0f * std::max(0.0f, s.sleepThreshold));
    body.setSleepingThresholds(sleepSpeed, sleepSpeed);
    // A factor of 0 cancels motion on a frozen axis, and 1 leaves it free.
    auto axis = [&](RigidbodyConstraints flag) { return HasFlag(s.constraints, flag) ? 0.0f : 1.0f; };
    body.setLinearFactor(btVector3(axis(RigidbodyConstraints::FreezePositionX),
                                   axis(RigidbodyConstraints::FreezePositionY),
                                   axis(RigidbodyConstraints::FreezePositionZ)));
    body.setAngularFactor(btVector3(axis(RigidbodyConstraints::FreezeRotationX),
                                    axis(RigidbodyConstraints::FreezeRotationY),
                                    axis(RigidbodyConstraints::FreezeRotationZ)));
    // The link to Solver, which reads this index from every body of a group.
    body.setUserIndex2(s.solverIterations);
    if (s.useGravity) {
        body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(world->getGravity());
    } else {
        // The flag keeps the world from giving this body its gravity when that is set or the body
        // is added; the zero below clears what it already has.
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(btVector3(0, 0, 0));
    }
    if (s.collisionDetection == CollisionDetectionMode::Discrete || record.solids.empty()) {
        body.setCcdMotionThreshold(0.0f);
        body.setCcdSweptSphereRadius(0.0f);
    } else {
        btVector3 lo, hi;
        // Measured on the compound even if the body uses a lone shape directly, so that both cases
        // give the same extents.
        record.compound->getAabb(btTransform::getIdentity(), lo, hi);
        btVector3 half = (hi - lo) * 0.5f;
        // For half extents 0.5, 0.1 and 1 the smallest is 0.1: sweeping starts once a step moves
        // the body more than 0.05 m, with a sphere of radius 0.08 that fits inside the shape. The
        // minimum of 0.005 keeps both values above zero, since a zero threshold turns sweeping
        // off.
        float smallest = std::max(0.005f, std::min({half.x(), half.y(), half.z()}));
        body.setCcdMotionThreshold(smallest * 0.5f);
        body.setCcdSweptSphereRadius(smallest * 0.8f);
    }
}

} // namespace ob
