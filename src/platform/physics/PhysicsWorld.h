#pragma once

// The physics world: an engine module that owns the Bullet world and the records that tie colliders,
// bodies and joints to it. Game code talks to Physics.h and the components; this header is for the
// physics folder (and its tests), and is the only one that brings in Bullet.

#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Joint.h"
#include "platform/physics/PhysicsTypes.h"

#include <btBulletDynamicsCommon.h>

#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class btBvhTriangleMeshShape;

namespace ob {

class Behaviour;

namespace detail {

struct BodyRecord;
struct BoxMeshCreateFunc;
struct BoxTriangleCreateFunc;
struct LargeBoxCreateFunc;
struct ColliderRecord;
struct JointRecord;

// Triangles of a CollisionMesh as Bullet reads them, shared by the colliders that use the mesh.
struct MeshData {
    std::vector<float> vertices; // xyz
    std::vector<int> indices;    // valid triangles only
    btTriangleIndexVertexArray array;
    std::unique_ptr<btBvhTriangleMeshShape> bvh; // built on first static use
    std::vector<btVector3> hull;                 // convex hull points, built on first convex use
    bool hullBuilt = false;
    ~MeshData();
};

// What the broadphase filter, the dispatcher and the queries read from a collision object's user
// pointer.
struct ObjectInfo {
    uint32_t layerBits = 0;   // layers of the colliders on the object
    uint32_t collideBits = 0; // layers they may touch
    float contactOffset = 0.01f;
    BodyRecord* owner = nullptr;        // the body the object moves with; null when static
    ColliderRecord* collider = nullptr; // set on an object holding one collider (static, trigger, lone body shape)
    BodyRecord* body = nullptr;         // set on a body's own btRigidBody
};

enum ColliderDirty : uint32_t {
    ColliderPlace = 1u << 0,  // (re)attach to the nearest body or as static
    ColliderShape = 1u << 1,  // rebuild the shape
    ColliderRemove = 1u << 2, // the component left
};

struct ColliderRecord {
    ObjectInfo info; // for `object`
    Collider* collider = nullptr;
    Transform* transform = nullptr;
    uint64_t instanceId = 0;
    uint32_t slot = 0;
    uint32_t generation = 0;
    uint32_t serial = 0;
    uint32_t dirty = 0;
    bool queued = false;
    bool attached = false;
    BodyRecord* body = nullptr;
    std::unique_ptr<btCollisionShape> shape;
    std::shared_ptr<MeshData> mesh;
    std::unique_ptr<btCollisionObject> object;            // own object when static or a trigger
    btTransform shapeOffset = btTransform::getIdentity(); // shape frame in the collider object's frame
    btTransform localToBody = btTransform::getIdentity(); // shape frame in the body object's frame
    Vector3 builtScale{1.0f};
    uint64_t poseVersion = 0;
    int layer = 0;
    uint32_t collideMask = 0;
    bool isTrigger = false;
    bool convex = true;
    bool builtOnBody = false;
    bool mayBeIgnored = false;
    size_t listIndex = 0; // in the world's static or body list
    // Mass data of the shape, in its own frame: volume (m³), centroid, inertia per unit mass.
    std::vector<Ref<Behaviour>> receivers; // behaviours of its object and its body's, cached
    uint64_t receiverStamp = 0;
    float volume = 0.0f;
    btVector3 centroid{0, 0, 0};
    btMatrix3x3 unitInertia = btMatrix3x3::getIdentity();
    const PhysicMaterial& Material() const;
};

enum BodyDirty : uint32_t {
    BodyClaim = 1u << 0,     // new: take the colliders below it
    BodyMass = 1u << 1,      // recompute mass properties and the compound frames
    BodyFilter = 1u << 2,    // recompute the filter data of the compound
    BodyRemove = 1u << 3,    // the component left
    BodyMode = 1u << 4,      // kinematic switch: leave and re-enter the world
    BodyTeleport = 1u << 5,  // a teleport asked for during delivery
    BodyCollisions = 1u << 6 // the collision switch changed: the body's pairs are found anew
};

struct BodyRecord {
    ObjectInfo info;
    Rigidbody* rb = nullptr;
    Transform* transform = nullptr;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    std::vector<ColliderRecord*> solids;
    std::vector<ColliderRecord*> triggers;
    std::vector<JointRecord*> joints;
    btTransform comLocal = btTransform::getIdentity(); // centre-of-mass frame in the object's frame
    Vector3 autoCenterOfMass{0.0f};
    Vector3 autoInertia{1.0f};
    Quaternion autoInertiaRotation{1.0f, 0.0f, 0.0f, 0.0f};
    uint64_t poseVersion = 0;
    int depth = 0;
    uint32_t dirty = 0;
    bool queued = false;
    bool inWorld = false;
    bool kinematicInWorld = false;
    bool movedThisStep = false;
    bool writtenThisStep = false;
    bool hasMovePosition = false;
    bool hasMoveRotation = false;
    bool warnedConcave = false;
    bool placed = false;
    bool interpolated = false; // its Transform holds the render pose, not the simulated one
    size_t listIndex = 0;
    Vector3 movePosition{0.0f};
    Quaternion moveRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Pose teleportPose;
    Pose previousPose;
    Pose currentPose;
    Pose renderPose; // written into the Transform while `interpolated`
    btVector3 preStepVelocity{0, 0, 0};
};

enum JointDirty : uint32_t {
    JointBuild = 1u << 0,    // (re)create the constraint, frames from the current poses
    JointSettings = 1u << 1, // limits and drives only
    JointRemove = 1u << 2,
};

struct JointRecord {
    btJointFeedback feedback;
    Joint* joint = nullptr;
    BodyRecord* a = nullptr;
    BodyRecord* b = nullptr;
    std::unique_ptr<btGeneric6DofSpring2Constraint> constraint;
    btTransform frameA = btTransform::getIdentity(); // joint frame in A's object frame
    btTransform frameB = btTransform::getIdentity(); // in B's object frame, or world without B
    bool swapped = false;                            // Bullet's first body is B (or the world), its second A
    JointDesc desc;
    uint32_t dirty = 0;
    bool queued = false;
    bool warned = false;
    size_t listIndex = 0;
};

} // namespace detail

// The physics module of the engine (see Physics.h for the game-facing calls).
class PhysicsWorld final : public EngineModule {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The world of the running engine, or null when none was made yet.
    static PhysicsWorld* Find();
    // The world of the running engine, added to it on first use.
    static PhysicsWorld& Get();

    void OnBeforeFixedUpdate() override;
    void OnFixedStep(float deltaSeconds) override;
    // Render interpolation: see InterpolateTransforms.
    void OnAfterFixedSteps() override;
    void OnShutdown() override;

    // ---- settings ----
    Vector3 gravity{0.0f, -9.81f, 0.0f};
    void SetGravity(const Vector3& value);
    void IgnoreLayerCollision(int a, int b, bool ignore);
    bool GetIgnoreLayerCollision(int a, int b) const;
    void IgnoreCollision(Collider& a, Collider& b, bool ignore);
    bool GetIgnoreCollision(const Collider& a, const Collider& b) const;
    bool queriesHitTriggers = true;
    bool autoSyncTransforms = false;
    SimulationMode simulationMode = SimulationMode::FixedUpdate;
    int defaultSolverIterations = 6;
    void SetBounceThreshold(float metresPerSecond);
    float GetBounceThreshold() const;

    // ---- stepping ----
    // One full step: apply pending changes, sync moved transforms, step Bullet by exactly `dt`,
    // write poses back, check joints, deliver callbacks, apply changes made by them.
    void Step(float dt);
    void Simulate(float dt);
    void SyncTransforms();
    // Applies pending structural changes (nothing while callbacks are being delivered).
    void Flush();
    // Before a query: Flush, then SyncTransforms when autoSyncTransforms is on.
    void PrepareQuery();
    bool IsDelivering() const { return delivering; }
    float InterpolationAlpha() const;
    // Writes into the Transform of every awake dynamic body with RigidbodyInterpolation::Interpolate
    // the pose between its last two step poses (by InterpolationAlpha), so that Update, LateUpdate and
    // drawing see smooth motion. Bullet keeps the true pose; SyncTransforms does not take these writes
    // for moves by code. Extrapolate bodies are left at their step pose.
    void InterpolateTransforms();
    // Puts the true pose back into the transforms InterpolateTransforms wrote, before anything reads
    // them into the simulation (fixed steps, structural changes). A transform moved by code since
    // keeps the move, which the next sync takes as a teleport.
    void RestoreTransforms();

    // ---- components ----
    void AddCollider(Collider& collider);
    void RemoveCollider(Collider& collider);
    void MarkCollider(detail::ColliderRecord* record, uint32_t bits);
    void AddBody(Rigidbody& body);
    void RemoveBody(Rigidbody& body);
    void MarkBody(detail::BodyRecord* record, uint32_t bits);
    // Gives a body that has not joined the world yet its own mass, inertia and pose (the pending
    // flush, or during contact delivery its mass at once), so that impulses act on them.
    void CatchUpNewBody(detail::BodyRecord& record);
    // The body's object moved in the hierarchy: parents must stay ahead of children.
    void BodyParentChanged(detail::BodyRecord* record);
    void AddJoint(Joint& joint);
    void RemoveJoint(Joint& joint);
    void MarkJoint(detail::JointRecord* record, uint32_t bits);
    // Drops the cooked data of a mesh whose contents changed, so that the next build cooks it anew.
    void ForgetMesh(const CollisionMesh* mesh);

    // Body helpers for Rigidbody.
    Pose BodyObjectPose(const detail::BodyRecord& record) const;
    // Places the body's object at the pose now (or after delivery), keeping its velocity.
    void TeleportBody(detail::BodyRecord& record, const Pose& pose);
    void ApplyBodySettings(detail::BodyRecord& record);

    // Collider helpers.
    btTransform ShapeWorldTransform(const detail::ColliderRecord& record) const;
    Bounds ColliderBounds(const detail::ColliderRecord& record) const;
    Vector3 ClosestPointOnShape(const detail::ColliderRecord& record, const btTransform& shapeWorld,
                                const Vector3& point) const;
    bool RaycastCollider(const detail::ColliderRecord& record, const Vector3& origin, const Vector3& direction,
                         float maxDistance, RaycastHit& hit) const;

    // ---- queries (see Physics.h) ----
    struct QueryFilter {
        LayerMask mask = LayerMask::Everything();
        bool hitTriggers = true;
        const detail::BodyRecord* skipBody = nullptr;
    };
    QueryFilter MakeFilter(LayerMask mask, QueryTriggerInteraction triggers) const;
    // Ray from origin along a unit direction; `all` collects one hit per collider, nearest first.
    size_t Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, const QueryFilter& filter,
                   bool all, std::vector<RaycastHit>& out);
    // `swept`: the body collider being swept, whose layer matrix row, excluded layers and ignored
    // pairs then apply as well.
    size_t Sweep(const btConvexShape& shape, const btTransform& from, const Vector3& direction, float maxDistance,
                 const QueryFilter& filter, bool all, std::vector<RaycastHit>& out,
                 const detail::ColliderRecord* swept = nullptr);
    size_t Overlap(const btCollisionShape& shape, const btTransform& pose, const QueryFilter& filter,
                   std::vector<Collider*>& out);
    size_t SweepBody(const detail::BodyRecord& body, const Vector3& direction, float maxDistance,
                     const QueryFilter& filter, bool all, std::vector<RaycastHit>& out);
    Vector3 ClosestPoint(const Collider& collider, const Pose& pose, const Vector3& point);
    bool ComputePenetration(const Collider& a, const Pose& poseA, const Collider& b, const Pose& poseB,
                            Vector3& direction, float& distance);
    // Scratch buffers of the static query functions, reused so that queries do not allocate.
    std::vector<RaycastHit> hitScratch;
    std::vector<Collider*> colliderScratch;
    std::vector<const detail::ColliderRecord*> ownerScratch;

    // ---- internals shared by the Bullet callbacks ----
    detail::ColliderRecord* ResolveSlot(int slot, int generation) const;
    bool CollidersMayTouch(const detail::ColliderRecord& a, const detail::ColliderRecord& b) const;
    btDiscreteDynamicsWorld& BulletWorld() { return *world; }
    // Counts for tests and benchmarks.
    size_t BodyCount() const { return bodies.size(); }
    size_t TouchingPairCount() const;

private:
    struct Dispatcher;
    struct Solver;
    struct Filter;
    struct PairState;
    struct BrokenJoint;

    // Flush stages.
    void ProcessCollider(detail::ColliderRecord& record);
    void ProcessBody(detail::BodyRecord& record);
    // Places a body where its object stands when it first enters the world.
    void PlaceOnFirstEntry(detail::BodyRecord& record);
    void ProcessJoint(detail::JointRecord& record);
    void DestroyBody(detail::BodyRecord& record);
    void ClaimSubtree(detail::BodyRecord& record);
    detail::BodyRecord* FindOwner(const Collider& collider) const;
    bool BuildShape(detail::ColliderRecord& record, bool onBody);
    void Attach(detail::ColliderRecord& record, detail::BodyRecord* owner);
    void Detach(detail::ColliderRecord& record);
    void ReadColliderSettings(detail::ColliderRecord& record);
    btTransform RelativeToBody(const detail::BodyRecord& body, const detail::ColliderRecord& record) const;
    void UpdateMass(detail::BodyRecord& record);
    void UpdateCompoundFrames(detail::BodyRecord& record);
    void UseCompound(detail::BodyRecord& record, bool useCompound);
    void UpdateBodyFilter(detail::BodyRecord& record);
    void AddBodyToWorld(detail::BodyRecord& record);
    void PlaceBody(detail::BodyRecord& record, const btTransform& com);
    void UpdateFollowers(detail::BodyRecord& record);
    void RemoveConstraint(detail::JointRecord& record);
    void BuildConstraint(detail::JointRecord& record);
    void ConfigureConstraint(detail::JointRecord& record);
    void FreeCollider(detail::ColliderRecord& record);
    void SortBodies();
    void MarkAllColliders(uint32_t bits);
    std::shared_ptr<detail::MeshData> MeshFor(const std::shared_ptr<const CollisionMesh>& mesh, const Collider& owner);

    // Step stages.
    void SyncBodies();
    void SyncStatics();
    void ApplyMoves();
    void WriteBack();
    void CheckJoints();
    void ProjectJoints();
    void GatherContacts();
    void Deliver();
    void DeliverPair(const PairState& pair, int kind);
    const std::vector<Ref<Behaviour>>& ReceiversOf(detail::ColliderRecord& record);
    static void PreTick(btDynamicsWorld* world, btScalar timeStep);

    // Render interpolation stages.
    void TrackSyncedTransforms();
    void KeepTrackedInSync();

    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<detail::BoxTriangleCreateFunc> boxTriangle;
    std::vector<std::unique_ptr<detail::BoxMeshCreateFunc>> boxMesh;        // box first, mesh first
    std::vector<std::unique_ptr<detail::LargeBoxCreateFunc>> largeBoxPairs; // convex shapes against large boxes
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<Solver> solver;
    std::unique_ptr<Filter> filter;
    std::unique_ptr<btDiscreteDynamicsWorld> world;

    std::array<uint32_t, 32> layerMatrix{};
    // Collider instance ids, smaller first. Asked for every pair of colliders that may touch, which
    // with the cars' many ignored pairs (wheels against their own car, panes, parts) a tree search made
    // a noticeable share of the step.
    struct PairHash {
        size_t operator()(const std::pair<uint64_t, uint64_t>& pair) const noexcept {
            return std::hash<uint64_t>{}(pair.first * 0x9E3779B97F4A7C15ull ^ pair.second);
        }
    };
    std::unordered_set<std::pair<uint64_t, uint64_t>, PairHash> ignoredPairs;
    std::unordered_map<uint64_t, int> ignoreCounts; // instance id -> pairs it is in

    std::vector<std::unique_ptr<detail::ColliderRecord>> colliderSlots;
    std::vector<uint32_t> freeSlots;
    std::vector<uint32_t> slotGenerations;
    uint32_t nextSerial = 1;
    std::vector<detail::ColliderRecord*> statics; // own objects without a body, for transform sync
    std::vector<detail::ColliderRecord*> freshStatics;
    std::vector<std::unique_ptr<detail::BodyRecord>> bodies;
    std::vector<detail::BodyRecord*> bodyOrder; // parents before children
    bool bodyOrderDirty = false;
    std::vector<std::unique_ptr<detail::JointRecord>> joints;
    struct CachedMesh {
        std::weak_ptr<const CollisionMesh> source;
        std::weak_ptr<detail::MeshData> data;
    };
    std::unordered_map<const CollisionMesh*, CachedMesh> meshCache;

    std::vector<detail::ColliderRecord*> dirtyColliders;
    std::vector<detail::BodyRecord*> dirtyBodies;
    std::vector<detail::JointRecord*> dirtyJoints;
    std::vector<std::unique_ptr<detail::BodyRecord>> doomedBodies;

    std::vector<PairState> gatheredPairs;
    std::vector<uint32_t> pairOrder;
    std::vector<PairState> currentPairs;
    std::vector<PairState> previousPairs;
    std::vector<ContactPoint> pairPoints;
    std::vector<ContactPoint> viewPoints;
    std::vector<Ref<Behaviour>> receivers;
    std::vector<BrokenJoint> brokenJoints;
    // Version fields of body and collider transforms that were in sync before a render write.
    std::vector<std::pair<uint64_t*, const Transform*>> syncedScratch;
    std::vector<char> bodySyncedScratch; // by bodyOrder index

    bool delivering = false;
    bool flushing = false;
    bool stepping = false;
    bool shuttingDown = false;
    bool interpolatedAny = false;
    float lastStep = 0.015f;
};

} // namespace ob
