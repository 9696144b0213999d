#pragma once

#include "damage/VehicleDamageMeshes.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Layers.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"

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
class ParticleSystem;
class Rigidbody;
struct ContactPoint;
} // namespace ob

class Tavik_CarControllerV3;
class VehicleDamageSource;

// The crash damage of one car, on the car's root beside its controller: takes the car's contacts,
// measures them against the pose captured at the start of the physics step, batches them per pair of
// bodies and applies the batches at the flush points (the next step's start, the first contact of a
// new step, a full batch array, a recorder's request, the end of the frame) as dents, sparks, crash
// sounds and a haptic pulse; repairs the car when its controller asks. Main thread only.
class Tavik_CarDamage final : public ob::Behaviour {
    OB_COMPONENT(Tavik_CarDamage)

    // Batches per car and points per batch; made once and reused.
    static constexpr int MaximumImpacts = 32;
    static constexpr int MaximumPoints = 8;
    // Accumulated crushing is applied at most once per this many seconds of physics time.
    static constexpr float CrushingInterval = 0.1f;
    // Crash-sound sources alive at once per car; a crash past it plays no sound, so a pile-up
    // cannot flood the mixer with sources.
    static constexpr int MaximumCrashSounds = 4;

    // The contacts of one pair of bodies in one physics step, in body space.
    struct ImpactBatch {
        uint64_t OtherId = 0;
        uint64_t ReceiverId = 0;
        float SourceDeformation = 1.0f;
        float SourceRadius = 1.0f;
        float RoofInfluence = 0.0f;
        float Impulse = 0.0f;
        bool Continuous = false;
        float RigidScale = 1.0f;
        std::string SourceName;
        std::string ReceivingCollider;
        float AppliedDepth = 0.0f, AppliedRadius = 0.0f, DeltaVelocity = 0.0f;
        int32_t RenderCandidates = 0, RenderMoved = 0, RenderLimited = 0;
        float MaximumRenderMoveSquared = 0.0f;
        float ClosingSpeed = 0.0f;
        float LocalDeltaVelocity = 0.0f;
        float PanelDent = 0.0f, PanelRadius = 0.0f;
        bool VehicleContact = false;
        bool StaticContact = false;
        float DeepCompression = 0.0f;
        int32_t Count = 0;
        int32_t TotalContacts = 0;
        ob::Vector3 WeightedNormal{0.0f};
        ob::Vector3 StrongestNormal{0.0f};
        float StrongestNormalWeight = 0.0f;
        std::array<ob::Vector3, MaximumPoints> Points{}, Normals{};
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

    // ---- tuning (defaults of every car) ----
    float impactThreshold = 2.5f;
    float crushDeceleration = 600.0f;
    float rigidImpactMultiplier = 3.0f;
    float bodyCompliance = 1.0f;
    float maximumCrush = 1.5f;
    float impactRadius = 0.15f;
    float partDamageScale = 1.0f;
    int32_t maximumContactSparkle = 5;
    ob::LayerMask damageFilter = ob::LayerMask::Everything();

    // ---- readouts ----
    float LastImpactSpeed = 0.0f;
    float LastImpactImpulse = 0.0f;
    ob::Vector3 PreImpactVelocity{0.0f};
    ob::Vector3 preImpactAngularVelocity{0.0f};
    ob::Matrix4x4 contactWorldToLocal{1.0f};
    ob::Quaternion contactNormalToLocal = ob::Quat::Identity();
    float contactPoseTime = -std::numeric_limits<float>::infinity();

    // ---- intake state ----
    float impactStep = -1.0f;
    int32_t pendingImpactCount = 0;
    ImpactBatch crushingImpact;
    float crushingStep = -1.0f;
    float crushingStepDepth = 0.0f;
    float pendingCrushDepth = 0.0f;
    float nextCrushUpdate = 0.0f;
    int32_t ignoreAiDamageLayer = -2;
    double lastRejectedDamageLog = -1.0;
    bool captureDamageDiagnostics = false;
    std::vector<std::unique_ptr<ImpactBatch>> pendingImpacts;
    std::unordered_set<int64_t> impactPairs;
    uint64_t replayDamageResumeFrame = 0;

    // ---- effects ----
    std::vector<ob::Ref<ob::ParticleSystem>> contactSparkeList;
    ob::Ref<ob::GameObject> allContactParticles;
    ob::Ref<ob::AudioSource> crashSound;
    // Crash-sound sources still playing (at most MaximumCrashSounds).
    std::vector<ob::Ref<ob::AudioSource>> crashSounds;
    // Merged point and direction of a car-to-car impact.
    std::array<ob::Vector3, 1> deformationPoint{}, deformationNormal{};

    // Raised for every crash sound played (clip, volume) and every spark shown (world point), so that
    // a running recording can replay them.
    ob::Signal<const std::shared_ptr<ob::AudioClip>&, float> ReplayCrashSound;
    ob::Signal<const ob::Vector3&> ReplayContactSpark;

    // The car's damage meshes; null until built.
    std::unique_ptr<VehicleDamageMeshes> meshes;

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
    // Applies accumulated crushing once its interval has passed; true when it deformed.
    bool ApplySourceCrushing();
    // Sparks, a crash sound and a haptic pulse for a counted impact.
    void PlayImpactEffects(const ob::Vector3& point, float deltaVelocity);
    void CollisionParticles(const ob::Vector3& contactPoint);
    void PlayRecordedCrashSound(const std::shared_ptr<ob::AudioClip>& clip, float volume);
    // Brings every intact damaged mesh back when the car's repairNow is set, and shows again the
    // dashboard pieces and steering wheel that a crash hid; broken parts stay off.
    void Repair();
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
    void QueueCrushingContact(const ob::Collision& collision, VehicleDamageSource& source);
    void LogRejection(const ob::Collision& collision, const char* reason);
    // The pending batch of the pair; a fresh one (fresh set) when there is none; null when all are
    // taken and the flush is held back.
    ImpactBatch* FindOrTakeBatch(uint64_t other, uint64_t receiver, bool& fresh);
    ob::Matrix4x4 CurrentWorldToLocal(ob::Quaternion& rotationInverse) const;
    void BuildRequest(const ImpactBatch& batch, bool merged, float radius, float depth,
                      DamageDeformationRequest& request) const;
};

// Registers "Tavik_CarDamage" and "Tavik_RepairStation" by type name, so that car templates can add
// damage without the car depending on it, and the contact-spark template the vehicle settings name
// ("Tavik Assets/Tavik_ContactParticles"). Call once at start-up; calling again changes nothing.
void RegisterDamageComponents();
