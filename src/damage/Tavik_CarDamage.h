#pragma once

#include "damage/DamageContactSpark.h"
#include "damage/VehicleDamageMeshes.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Layers.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"
#include "vehicle/VehicleWheelDamage.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace ob {
class AudioClip;
class AudioSource;
class Collider;
class Collision;
class GameObject;
class MeshCollider;
class MeshFilter;
class ParticleSystem;
class Prefab;
class Rigidbody;
struct ContactPoint;
} // namespace ob

class Tavik_CarControllerV3;
class Tavik_DetachablePart;
class Tavik_WheelCollider;
class VehicleDamageSource;

// The crash damage of one car, on the car's root beside its controller: takes the car's contacts,
// measures them against the pose captured at the start of the physics step, batches them per pair of
// bodies and applies the batches at the flush points (the next step's start, the first contact of a
// new step, a full batch array, a recorder's request, the end of the frame) as dents, sparks, crash
// sounds and a haptic pulse; repairs the car when its controller asks. It also damages the wheels:
// impacts near a wheel bend it and wear its mount, hard landings wear the mount, a crushed body
// carries its wheels with it, and a worn-out mount tears the wheel off as debris. Main thread only.
class Tavik_CarDamage final : public ob::Behaviour, public VehicleWheelDamage {
    OB_COMPONENT(Tavik_CarDamage)

    // Batches per car and points per batch; made once and reused.
    static constexpr int MaximumImpacts = 32;
    static constexpr int MaximumPoints = 8;
    // Accumulated crushing is applied at most once per this many seconds of physics time.
    static constexpr float CrushingInterval = 0.1f;
    // Crash-sound sources per car; a crash while all of them play makes no sound, so a pile-up
    // cannot flood the mixer with sources.
    static constexpr int MaximumCrashSounds = 4;

    // ---- thresholds of the intake and the application, with their reasons ----
    // A collision whose impulse (N·s) is at most this is resting contact, not an impact.
    static constexpr float MinimumImpulse = 0.01f;
    // A kinematic body is treated as immovable (kg) when it scales an impact.
    static constexpr float KinematicMass = 1e6f;
    // A door feels at least this share of an impact's speed change near its hinge side.
    static constexpr float DoorShockShare = 0.75f;
    // Contacts closer than this (squared metres: 10 cm) whose normals agree within MergeNormalDot
    // are one dent; car-to-car contacts merge on distance alone, their normals being noisy.
    static constexpr float MergeDistanceSquared = 0.01f;
    static constexpr float MergeNormalDot = 0.9f;
    // Crushing contacts merge over a wider area (squared metres: 20 cm): a press spreads.
    static constexpr float CrushMergeDistanceSquared = 0.04f;
    // Crushing that pauses for more than this many physics steps has let go; its unapplied depth goes.
    static constexpr float CrushingGapSteps = 2.1f;
    // A weighted push direction this short (squared) comes from contacts that cancel out: the
    // strongest single normal says more. Shorter still (length) it is no direction at all.
    static constexpr float WeakDirectionSquared = 0.0001f;
    static constexpr float NoDirectionLength = 0.00001f;
    // Depth (m) below which an impact dents nothing; shallower moves would not show.
    static constexpr float MinimumDentDepth = 0.0001f;
    // allDamage counts km/h.
    static constexpr float KmhPerMetrePerSecond = 3.6f;
    // Roof hits dent deeper by up to this share (a roof gives more than a sill).
    static constexpr float RoofDepthShare = 0.15f;
    // Car-to-car impacts: slow ones (speed change up to CarContactSoftSpeed m/s) are wider and deeper,
    // blending to fast ones over CarContactBlendRange m/s; every one is CarContactDepthFactor deeper,
    // since two crumple zones give way.
    static constexpr float CarContactSoftSpeed = 8.0f;
    static constexpr float CarContactBlendRange = 12.0f;
    static constexpr float CarContactSoftRadiusShare = 0.15f;
    static constexpr float CarContactSoftDepthShare = 0.25f;
    static constexpr float CarContactDepthFactor = 1.44f;
    // Speed change (m/s) from which a crash plays the heavy clips and at full volume; softer crashes
    // play the light clips, down to QuietCrashShare of full volume.
    static constexpr float HardCrashSpeed = 14.0f;
    static constexpr float QuietCrashShare = 0.4f;
    // The player's haptic pulse: milliseconds per m/s of speed change, within a felt but short range.
    static constexpr float HapticMillisecondsPerSpeed = 9.0f;
    static constexpr float HapticShortestMilliseconds = 20.0f;
    static constexpr float HapticLongestMilliseconds = 300.0f;
    // Rejected contacts are logged only from this relative speed (m/s) and at most once per interval
    // (s of real time), so a car resting on an ignored object does not flood the log.
    static constexpr float RejectionLogSpeed = 3.0f;
    static constexpr double RejectionLogInterval = 0.5;
    // ignoreAiDamageLayer before its first look-up (-1 means the layer does not exist).
    static constexpr int32_t LayerNotLookedUp = -2;

    // ---- wheel damage, with their reasons ----
    // A wheel is bound to a body triangle no farther than max(2·radius, this) metres from its centre.
    static constexpr float WheelAnchorMinimumReach = 0.75f;
    // A wheel comes off when its mount is pushed 1.25 radii, within these metres: a crushed wheel
    // arch can no longer hold it.
    static constexpr float WheelCrushRadii = 1.25f;
    static constexpr float WheelCrushMinimum = 0.4f;
    static constexpr float WheelCrushMaximum = 0.8f;
    // Bent alignment per unit of impact along the car's x (camber) and z (toe), and its limit, degrees.
    static constexpr float CamberPerImpact = 0.15f;
    static constexpr float ToePerImpact = 0.12f;
    static constexpr float DamagedAlignmentLimit = 35.0f;
    // Share of dv²·influence·scale that bends a wheel.
    static constexpr float WheelBendShare = 0.25f;
    // Triangles flatter than this (squared area measure) have no inside; their edges are used.
    static constexpr float DegenerateTriangle = 1e-10f;

    // Where a wheel sits on the body: the point of a damage-mesh triangle nearest to the wheel
    // centre at set-up, so that the wheel moves as that point is dented.
    struct WheelBodyAnchor {
        ob::Ref<Tavik_WheelCollider> Wheel; // the wheel; empty for a missing wheel
        int32_t Geometry = -1;              // index into meshes->damageGeometry; -1: bound to none
        int32_t A = 0, B = 0, C = 0;        // vertex indices of the binding triangle
        ob::Vector3 Weights{0.0f};          // barycentric weights of the nearest point on it
        ob::Vector3 Position{0.0f};         // the wheel centre in world space at set-up, m
        float DistanceSquared = 0.0f;       // squared distance of the best triangle found, m²
    };

    // The contacts of one pair of bodies in one physics step, in body space.
    struct ImpactBatch {
        // Identity of the other side: the other car, else the other rigid body, else the other collider.
        uint64_t OtherId = 0;
        // Identity of the receiving body: the body of the hit collider, else the car's body.
        uint64_t ReceiverId = 0;
        // Largest DeformationMultiplier and RadiusMultiplier of a damage source among the contacts (≥ 1).
        float SourceDeformation = 1.0f;
        float SourceRadius = 1.0f;
        // Largest roof influence of the points, 0..1 (filled when applied).
        float RoofInfluence = 0.0f;
        // Sum of the impulse magnitudes of the merged collisions, N·s.
        float Impulse = 0.0f;
        // Skipped when applied.
        bool Continuous = false;
        // Largest extra depth factor for a heavy non-car body, 1..rigidImpactMultiplier.
        float RigidScale = 1.0f;
        // Names of the other collider of the first collision and of the hit collider.
        std::string SourceName;
        std::string ReceivingCollider;
        // Results of applying: dent depth (m), dent radius (m) and speed change (m/s).
        float AppliedDepth = 0.0f, AppliedRadius = 0.0f, DeltaVelocity = 0.0f;
        // Diagnostics: vertices reached, moved and held at the crush limit, summed over the meshes.
        int32_t RenderCandidates = 0, RenderMoved = 0, RenderLimited = 0;
        // Diagnostics: largest squared vertex movement, m².
        float MaximumRenderMoveSquared = 0.0f;
        // Largest closing speed of the contacts, m/s.
        float ClosingSpeed = 0.0f;
        // Largest speed change of the receiving body (a loose part's own when it was hit), m/s.
        float LocalDeltaVelocity = 0.0f;
        // Local dent pressed by a damage source: depth and radius, m.
        float PanelDent = 0.0f, PanelRadius = 0.0f;
        // Car against car on the main bodies.
        bool VehicleContact = false;
        // The car's body against something without a rigid body that cannot crush.
        bool StaticContact = false;
        // End-compression share of the impact, 0..1.
        float DeepCompression = 0.0f;
        // Points stored (0..MaximumPoints) and contacts seen, merged ones included.
        int32_t Count = 0;
        int32_t TotalContacts = 0;
        // Sum of the body-space contact normals weighted by squared approach speed (m²/s²).
        ob::Vector3 WeightedNormal{0.0f};
        // The normal of the largest weight, and that weight (m²/s²).
        ob::Vector3 StrongestNormal{0.0f};
        float StrongestNormalWeight = 0.0f;
        // Contact points (m) and unit normals in body space.
        std::array<ob::Vector3, MaximumPoints> Points{}, Normals{};
        // The detachable part each stored point hit, or none.
        std::array<ob::Ref<Tavik_DetachablePart>, MaximumPoints> Parts{};
        // World copies made when applying: points (m), normals and the push direction of each point.
        std::array<ob::Vector3, MaximumPoints> WorldPoints{}, WorldNormals{}, WorldDeformationNormals{};

        // The weighted mean push direction (unit), else the strongest one, else zero.
        ob::Vector3 DeformationDirection() const;
        // Weighs a contact's normal by its squared approach speed and counts the contact.
        void AddContactDirection(const ob::Vector3& normal, float approachingSpeed);
        // Empties the batch for a new pair of bodies.
        void Reset(uint64_t other, uint64_t receiver);
    };

    Tavik_CarDamage() = default;
    Tavik_CarDamage(const Tavik_CarDamage& other);

    // ---- authored: the car template's tuning (defaults of every car) ----
    // Speed change (m/s) above which an impact counts as a crash: effects, player-collision event.
    float impactThreshold = 2.5f;
    // Body deceleration (m/s²) that turns a speed change into crush depth.
    float crushDeceleration = 600.0f;
    // Largest extra depth factor for heavy non-car bodies (≥ 1).
    float rigidImpactMultiplier = 3.0f;
    // Factor on crush depth and panel dents (1: as built).
    float bodyCompliance = 1.0f;
    // Largest vertex displacement, m (raised by end compression).
    float maximumCrush = 1.5f;
    // Base dent radius, m.
    float impactRadius = 0.15f;
    // Factor on part damage and part shocks (1: as built).
    float partDamageScale = 1.0f;
    // Share of an impact's speed change (0..1) given to debris thrown off the car (detached parts,
    // sideways to a torn-off wheel), and the largest speed (m/s) of that throw.
    float debrisVelocityScale = 0.3f;
    float maximumDebrisSpeed = 12.0f;
    // The car's doors: impacts damage them even when their part ignores other impact damage.
    std::vector<ob::Ref<Tavik_DetachablePart>> Doors;
    // Sparks shown at once (the pool's size).
    int32_t maximumContactSparkle = 5;
    // Layers whose objects can damage the car.
    ob::LayerMask damageFilter = ob::LayerMask::Everything();
    // Smallest reach (m) of an impact's bending of a wheel.
    float wheelDamageRadius = 1.0f;

    // ---- running: readouts of the last crash and of this physics step's start ----
    // Speed change (m/s) and impulse (N·s) of the last applied crash.
    float LastImpactSpeed = 0.0f;
    float LastImpactImpulse = 0.0f;
    // The body's world velocity (m/s) and angular velocity (rad/s) at the step's start.
    ob::Vector3 PreImpactVelocity{0.0f};
    ob::Vector3 preImpactAngularVelocity{0.0f};
    // World-to-body matrix and rotation at the step's start.
    ob::Matrix4x4 contactWorldToLocal{1.0f};
    ob::Quaternion contactNormalToLocal = ob::Quat::Identity();
    // Physics time (s) of that capture; minus infinity before the first.
    double contactPoseTime = -std::numeric_limits<double>::infinity();

    // The car's active detachable parts, collected at set-up.
    std::vector<ob::Ref<Tavik_DetachablePart>> detachableParts;
    // Scratch copy of Doors during one batch.
    std::vector<ob::Ref<Tavik_DetachablePart>> impactDoors;

    // ---- running: intake ----
    // Physics time (s) of the step whose contacts the pending batches hold; -1 for none.
    double impactStep = -1.0;
    // Batches in use, 0..MaximumImpacts.
    int32_t pendingImpactCount = 0;
    // The one batch that collects crushing contacts.
    ImpactBatch crushingImpact;
    // Physics time (s) of the last crushing contact; -1 for none.
    double crushingStep = -1.0;
    // Deepest crushing depth (m) seen in that step.
    float crushingStepDepth = 0.0f;
    // Crushing depth (m) accumulated and not yet applied.
    float pendingCrushDepth = 0.0f;
    // Physics time (s) before which accumulated crushing is not applied on its own.
    double nextCrushUpdate = 0.0;
    // Layer number of "IgnoreAI"; LayerNotLookedUp until looked up, -1 when there is none.
    int32_t ignoreAiDamageLayer = LayerNotLookedUp;
    // Real time (s) of the last logged rejection; -1 for none.
    double lastRejectedDamageLog = -1.0;
    // The damage log is on at debug level (set at each flush).
    bool captureDamageDiagnostics = false;
    // The batches, MaximumImpacts of them once the damage meshes are built.
    std::vector<std::unique_ptr<ImpactBatch>> pendingImpacts;
    // Collider pairs already taken in this step.
    std::unordered_set<int64_t> impactPairs;
    // Frame number before which pending damage is held back after a hand-back from replay.
    uint64_t replayDamageResumeFrame = 0;

    // ---- running: effects ----
    // The spark pool (maximumContactSparkle systems) and its parent, "All Contact Particles".
    std::vector<ob::Ref<ob::ParticleSystem>> contactSparkeList;
    ob::Ref<ob::GameObject> allContactParticles;
    // The last crash sound.
    ob::Ref<ob::AudioSource> crashSound;
    // Crash-sound sources (at most MaximumCrashSounds); a finished one is kept and plays the next crash.
    std::vector<ob::Ref<ob::AudioSource>> crashSounds;
    // Merged point (world, m) and unit direction of a car-to-car impact.
    std::array<ob::Vector3, 1> deformationPoint{}, deformationNormal{};

    // What a running recording of the car subscribes to. ReplayDeformed passes on every deformation
    // and reset step of a damage mesh (see VehicleDamageMeshes); ReplayGeometryReplaced comes before
    // a damage mesh takes recorded vertices back; the other two for every crash sound played (clip,
    // volume) and every spark shown.
    ob::Signal<const std::shared_ptr<ob::Mesh>&, const std::vector<ob::Vector3>&, const VehicleDeformationOperation&,
               bool>
        ReplayDeformed;
    ob::Signal<const std::shared_ptr<ob::Mesh>&> ReplayGeometryReplaced;
    ob::Signal<const std::shared_ptr<ob::AudioClip>&, float> ReplayCrashSound;
    ob::Signal<const DamageContactSpark&> ReplayContactSpark;

    // Raises ReplayContactSpark with a copy of a spark a replay shows on the car, so that a running
    // recording of the car keeps it too.
    void NotifyReplayContactSpark(const DamageContactSpark& spark);
    // Stops every pooled spark and clears its particles, so that a replay of the car starts without
    // live sparks.
    void ClearContactSparks();
    // Readies the intake for the car's return from replay to live physics (after the recorded state
    // was written back): what was pending is dropped, the pose is captured anew and damage is held
    // back until the next frame, so no contact gathered while replayed dents the car and contacts of
    // this frame are applied in the next.
    void PrepareReplayHandoff();
    // Puts a recorded mesh back on a shown mesh at the hand-back. `snapshotState` names the recorded
    // state (the geometry state it was rebuilt from, or the snapshot mesh itself; null: the
    // snapshot). A damage mesh takes the snapshot's vertices (RestoreReplayGeometry) and is shown by
    // the filter again; any other filter shows a copy of the snapshot owned by its object, reused
    // while the same snapshot comes back. False, with nothing changed, for a null snapshot or one the
    // damage mesh refuses.
    bool RestoreReplayMesh(ob::MeshFilter& filter, const std::shared_ptr<ob::Mesh>& snapshot,
                           const std::shared_ptr<const void>& snapshotState);
    // The same for a mesh collider; a damage mesh's collider is cooked again from the restored
    // vertices when it shows another mesh or an older revision.
    bool RestoreReplayCollider(ob::MeshCollider& collider, const std::shared_ptr<ob::Mesh>& snapshot,
                               const std::shared_ptr<const void>& snapshotState);
    // Makes a damage mesh show a recorded state: nothing when it already shows that state; else
    // ReplayGeometryReplaced, then the snapshot's vertices (and, for a shown mesh, normals) on the
    // working array and the mesh, the displacement measured against the original, and a new
    // revision. A snapshot of another vertex count than the mesh's original is refused with a log
    // line (it cannot come from this mesh, and later dents would read past its end): false.
    bool RestoreReplayGeometry(DamageGeometry& geometry, const std::shared_ptr<ob::Mesh>& snapshot,
                               const std::shared_ptr<const void>& snapshotState);

    // The car's damage meshes; null until built.
    std::unique_ptr<VehicleDamageMeshes> meshes;
    // One anchor per wheel adapter of the car, made with the damage meshes; empty before.
    std::vector<WheelBodyAnchor> wheelBodyAnchors;

    // The car on the same object; null when there is none.
    Tavik_CarControllerV3* Car() const;
    // Collision-mesh rebuilds so far.
    int32_t ColliderRebuildCount() const { return meshes ? meshes->ColliderRebuildCount : 0; }

    // The intake of one contact of the car (sustained: it persists from an earlier step).
    void ReceiveDamageCollision(const ob::Collision& collision, bool sustained);
    // Applies every pending batch and accumulated crushing, then uploads the changed meshes.
    void FlushDamageImpacts();
    // A recorder's request before it samples the car: what is pending is applied now.
    void CompleteDamageForReplayCapture();
    // The flush and pose capture of a physics step's start.
    void CaptureDamageVelocity();
    // Keeps the body's velocities and pose as they are now, for this step's measurements.
    void CaptureImpactMotion();
    // World-to-body matrix and rotation at the captured pose during its step, else at the current pose.
    ob::Matrix4x4 DamageWorldToLocal() const;
    ob::Quaternion DamageNormalToLocal() const;
    // A contact point in body space at the captured pose.
    ob::Vector3 DamageLocalContact(const ob::ContactPoint& contact) const;

    // Builds the car's damage meshes and spark pool once.
    void InitDamage();
    void InitializeImpactGeometry();
    // The candidate is one of the car's wheel models or inside one.
    bool IsWheelGeometry(const ob::Transform& candidate) const;
    // Measures one batch, scales it by the damage setting and deforms the meshes it reaches.
    void ApplyDamageImpact(ImpactBatch& batch);
    // The batch's share for every live detachable part near its points: a shock through the
    // attachment, then impact damage (speed change dv, m/s; partScale from the damage setting).
    void DamageDetachableParts(const ImpactBatch& batch, float dv, float partScale);
    // Applies accumulated crushing once its interval has passed; true when it deformed.
    bool ApplySourceCrushing();
    // Sparks, a crash sound and a haptic pulse for a counted impact.
    void PlayImpactEffects(const ob::Vector3& point, float deltaVelocity);
    void CollisionParticles(const ob::Vector3& contactPoint);
    void PlayRecordedCrashSound(const std::shared_ptr<ob::AudioClip>& clip, float volume);
    // Brings every intact damaged mesh back when the car's repairNow is set, and shows again the
    // dashboard pieces and steering wheel that a crash hid; broken parts stay off.
    void Repair();
    // ---- wheels ----
    // Barycentric weights of the point of triangle abc nearest to p (edges for a flat triangle).
    static ob::Vector3 ClosestTriangleWeights(const ob::Vector3& p, const ob::Vector3& a, const ob::Vector3& b,
                                              const ob::Vector3& c);
    // Binds every wheel to the nearest triangle of the body's damage meshes; once, with the meshes.
    void InitializeWheelBodyAnchors();
    // Moves each wheel with its dented triangle and tears off one whose arch is crushed; before
    // every upload of the meshes.
    void UpdateWheelBodyAnchors();
    // Bends and wears the wheels near a deforming impact of speed change dv (m/s) reaching `radius` m.
    void DamageImpactWheels(const ImpactBatch& batch, float deltaVelocity, float radius, float scale);
    // A wheel's landing: only the rise of a contact's peak load wears the mount; a dead mount under a
    // hard, fast landing lets the wheel go.
    void ApplyWheelLanding(Tavik_WheelCollider& wheel, const Plorin::Rotal::WheelHit& hit,
                           const ob::Vector3& incomingVelocity, float& peakLoad) override;
    // A landing's jolt of `load` m/s at `point` to every attached part within the attachment radius.
    void ShakeDetachablePartsNear(const ob::Vector3& point, float load, const ob::Vector3& direction);
    // Tears a wheel off: the wheel goes, its loose copy flies off as debris of this car. Nothing
    // for a wheel already gone or one without a loose copy and its body.
    void DetachWheel(Tavik_WheelCollider& wheel, float howmuchDamage) override;
    // UpdateWheelBodyAnchors, then the upload of every changed mesh.
    void UploadDamageGeometry();

    // km/h: the last impact's speed change without a collision, else this collision's.
    float getSpeedOrImpulse(const ob::Collision* collision) const;

    void Awake() override;
    void OnDisable() override;
    void FixedUpdate() override;
    void Update() override;
    void LateUpdate() override;
    void OnCollisionEnter(const ob::Collision& collision) override;
    void OnCollisionStay(const ob::Collision& collision) override;
    // Just before the car controller, so that its flush and capture open every physics step.
    int ExecutionOrder() const override;

private:
    // The vehicle settings' spark template; null when there is none (asked without a log line).
    std::shared_ptr<ob::Prefab> ContactSparkTemplate() const;
    void QueueCrushingContact(const ob::Collision& collision, VehicleDamageSource& source);
    void LogRejection(const ob::Collision& collision, const char* reason);
    // The pending batch of the pair; a fresh one (fresh set) when there is none; null when all are
    // taken and the flush is held back.
    ImpactBatch* FindOrTakeBatch(uint64_t other, uint64_t receiver, bool& fresh);
    ob::Matrix4x4 CurrentWorldToLocal(ob::Quaternion& rotationInverse) const;
    void BuildRequest(const ImpactBatch& batch, bool merged, float radius, float depth,
                      DamageDeformationRequest& request) const;
};

// Registers "Tavik_CarDamage", "Tavik_RepairStation", "WaitingDestroy" and the detachable part with its
// companions by type name, so that car templates can add
// damage without the car depending on it, and the contact-spark template the vehicle settings name
// ("Tavik Assets/Tavik_ContactParticles"). Call once at start-up; calling again changes nothing.
void RegisterDamageComponents();
