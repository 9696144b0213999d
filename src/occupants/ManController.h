#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/physics/PhysicsTypes.h"
#include "replay/store/IReplayOccupant.h"

#include <array>
#include <span>
#include <vector>

namespace ob {
class BoxCollider;
class Collider;
class Collision;
class Rigidbody;
class Transform;
} // namespace ob

// A standing crash dummy. One object tree holds two bodies: the standing body on this object, kept
// upright by a balance torque while its foot box finds ground, and a ragdoll that rides along
// kinematic and collider-less. A hard enough hit, too much speed, too much tilt, a drop or lost
// ground makes it fall: the ragdoll takes over the standing body's motion for good (`OnAll`), and a
// held item comes loose. Only `RestoreStanding` (set-up, replay) stands it up again.
class ManController final : public ob::Behaviour, public IReplayOccupant {
    OB_COMPONENT(ManController)

    // ---- fall triggers ----
    // Falling faster than this (m/s, downwards) drops the dummy at once.
    static constexpr float MaxSinkSpeed = 1.0f;
    // The dummy's up · world up below this (about 25.8° of tilt) makes it fall.
    static constexpr float MinUprightDot = 0.9f;
    // A contact whose normal points this far up (y) is ground, unless something moves fast in it.
    static constexpr float GroundContactNormalY = 0.65f;
    // Contact impulse per kilogram of the dummy (N·s/kg) that knocks it over.
    static constexpr float FallImpulsePerKilogram = 0.35f;

    // ---- support probe ----
    // Seconds of physics time between two support checks.
    static constexpr float SupportCheckInterval = 0.1f;
    // Unsupported time (s) that makes it fall: reached at the second failed check in a row.
    static constexpr float UnsupportedFallTime = 0.12f;
    // Each probe ray starts this far above its foot point (m) and is twice as long.
    static constexpr float ProbeLift = 0.12f;
    static constexpr float ProbeLength = 0.24f;
    // The four corner probes sit this fraction of the foot box's width and depth off its centre.
    static constexpr float ProbeCornerFraction = 0.35f;
    static constexpr int ProbeCount = 5;
    // Supported probes out of ProbeCount that make the foot supported.
    static constexpr int MinSupportedProbes = 2;
    // A support surface's normal must point at least this far up (y).
    static constexpr float MinSupportNormalY = 0.7f;
    static constexpr int SupportHitCapacity = 8;

    // ---- balance ----
    // Inside this tilt (rad, 2°) with horizontal spin² below BalanceRestSpinSquared no torque is applied.
    static constexpr float BalanceDeadBand = 0.034906585f;
    static constexpr float BalanceRestSpinSquared = 0.0025f;

    // ---- spawning ----
    // The lowest collider surface ends this far above the ground (m).
    static constexpr float SpawnClearance = 0.005f;
    // Surfaces with normal · world up below this are slopes, on which the ragdoll's colliders count too.
    static constexpr float SlopeUpDot = 0.9f;

    ManController() = default;

    // Every enabled dummy, in the order they were enabled.
    static const std::vector<ob::Ref<ManController>>& ActiveControllers();
    // Load-time hook: empties ActiveControllers.
    static void ResetControllers();

    // authored
    float totalMass = 75.0f;              // standing body's mass, kg; also the hit test's mass (at least 1)
    float impactSpeed = 1.25f;            // m/s: relative or incoming speed that knocks it over; also its own top speed
    float balanceStrength = 100.0f;       // 1/s²: angular acceleration per radian of tilt
    float balanceDamping = 18.0f;         // 1/s: angular acceleration per rad/s of horizontal spin
    float maxBalanceAcceleration = 35.0f; // rad/s²: cap of the balance acceleration
    std::vector<ob::Ref<ob::Rigidbody>> ragdollBodies;    // the ragdoll's bodies; empty: the dummy never falls
    std::vector<ob::Ref<ob::Collider>> ragdollColliders;  // the ragdoll's colliders, off while standing
    std::vector<ob::Ref<ob::Collider>> standingColliders; // empty: every collider on this object
    ob::Ref<ob::Rigidbody> heldItem;                      // a body parked on heldItemAnchor while standing, or none
    ob::Ref<ob::Transform> heldItemAnchor;
    ob::Ref<ob::BoxCollider> footSupport; // the foot box; a lower box among the standing colliders replaces it

    // running
    bool temp = false; // fallen
    ob::Vector3 heldItemPosition{0.0f};
    ob::Quaternion heldItemRotation = ob::Quat::Identity();
    ob::Vector3 heldItemScale{1.0f};
    std::vector<ob::Ref<ob::Collider>> heldItemColliders;
    ob::Ref<ob::Rigidbody> standingBody;
    std::vector<ob::Vector3> restPositions; // each ragdoll body's local pose at set-up
    std::vector<ob::Quaternion> restRotations;
    std::array<ob::RaycastHit, SupportHitCapacity> supportHits;
    float unsupportedTime = 0.0f;  // s of failed support checks in a row
    double nextSupportCheck = 0.0; // physics time of the next support check
    bool hasSupport = false;       // the last support check found ground
    bool initialized = false;

    bool IsStanding() const { return !temp; }
    ob::Rigidbody* StandingBody() const;

    // Falls now: standing body off, ragdoll simulated with the standing body's motion, held item
    // loose. Nothing when already fallen or without ragdoll bodies.
    void OnAll();
    // Back to the standing rest pose with cleared timers.
    void RestoreStanding();
    // Replay playback sets the state alone: no physics changes beyond moving a held item.
    void SetReplayStanding(bool standing);
    // Where to put this dummy's root, and how to turn it, so that it stands on `point` of a surface
    // with `normal`, facing `facing` as far as the surface allows.
    void GetSurfaceSpawnPose(const ob::Vector3& point, const ob::Vector3& normal, const ob::Vector3& facing,
                             ob::Vector3& position, ob::Quaternion& rotation);

    // Set-up, once: finds the standing body and foot box, records the rest poses, keeps the held
    // item and the ragdoll's colliders off one another, and stands the dummy up.
    void Initialize();
    // Probes the ground under the foot box into hasSupport.
    void CheckStandingSupport();
    bool HasStandingSupport(const ob::Vector3& point);
    void ApplyStandingBalance();
    // Velocity of `point` moving with `body`, or with the recording of the replayed car it belongs to.
    static ob::Vector3 GetIncomingVelocity(const ob::Rigidbody& body, const ob::Vector3& point);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void FixedUpdate() override;
    void OnCollisionEnter(const ob::Collision& collision) override;

private:
    // Whether `t` is this dummy's root or below it.
    bool IsOwn(const ob::Transform* t) const;
    bool IsSupportHit(const ob::RaycastHit& hit, const ob::BoxCollider& foot) const;
    std::vector<ob::Collider*> SpawnStandingColliders() const;
    static void MeasureSpawnColliders(std::span<ob::Collider* const> colliders, const ob::Matrix4x4& rootPose,
                                      const ob::Vector3& point, const ob::Vector3& normal, float& minimum);
    static void IgnoreEachOther(std::span<const ob::Ref<ob::Collider>> colliders);
    static void SetCollidersEnabled(std::span<const ob::Ref<ob::Collider>> colliders, bool enabled);
};
