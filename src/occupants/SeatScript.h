#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Bounds.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"
#include "replay/store/IReplayOccupant.h"

#include <string_view>
#include <vector>

namespace ob {
class CharacterJoint;
class Collider;
class ConfigurableJoint;
class Rigidbody;
class Transform;
} // namespace ob

class Tavik_CarControllerV3;
class VechileDataRagDoll;

// A seated occupant: a ragdoll figure (bodies joined by character joints) created in a car seat,
// on the figure's root body. In static mode (Scene.StaticRagdolls) every body is kinematic and every
// collider off, so the figure is a posed model moving rigidly with the car. In movable mode it is a
// simulated ragdoll that starts with the car's motion, may be belted to the car body, holds its
// seated pose against small disturbances (pose resistance) and keeps its thighs in seated limits
// while it is inside the car's bounds; thrown out of them, the belt lets go for good and the hips relax.
//
// Figure contract: the root body is on this object; the others are named "Spine 1", "Head",
// "Left Thigh", "Right Thigh", "Left Leg", "Right Leg", "Left Arm", "Right Arm", "Left Forearm",
// "Right Forearm", each with its character joint on its own object. A figure without "Spine 1"
// cannot be belted; a body without a joint (or a joint without a connected body) only has no pose
// resistance; both are logged at set-up.
class SeatScript final : public ob::Behaviour, public IReplayOccupant {
    OB_COMPONENT(SeatScript)

    // Layers of an occupant's colliders: 15 collides with the car layer 8, 16 does not.
    static constexpr int OccupantLayer = 15;
    static constexpr int OccupantIgnoringCarLayer = 16;
    // Physics time between two inside checks, s.
    static constexpr float BoundsCheckInterval = 0.2f;
    // Growth of the car bounds along each axis (half of it on each face), m.
    static constexpr float BoundsMargin = 0.15f;
    // Scale components closer to zero than this make the car frame singular: the occupant is outside.
    static constexpr float MinCarScale = 1e-6f;
    // Character joints pull their bodies back when they drift this far (m, degrees).
    static constexpr float JointProjectionDistance = 0.05f;
    static constexpr float JointProjectionAngle = 20.0f;
    static constexpr float ContactOffset = 0.01f;
    static constexpr int SolverIterations = 8;
    static constexpr int SolverVelocityIterations = 3;
    // Seated limits (degrees): thighs twist at most this far, arms at least this far.
    static constexpr float SeatedThighTwist = 45.0f;
    static constexpr float ArmSwing = 35.0f;
    static constexpr float ArmTwist = 60.0f;
    // Hip limits outside the car (at least), degrees.
    static constexpr float LooseHipTwist = 90.0f;
    static constexpr float LooseHipSwing = 20.0f;
    // Angular play of the belts about each axis, degrees: pelvis and upper spine.
    static constexpr float PelvisBeltPlay = 7.0f;
    static constexpr float SpineBeltPlay = 8.0f;

    // One character joint of the figure as the pose resistance sees it.
    struct PoseJoint {
        ob::Ref<ob::CharacterJoint> Joint;
        ob::Ref<ob::Rigidbody> Body;      // the joint's own body
        ob::Ref<ob::Rigidbody> Connected; // the body it hangs on
        // Body relative to Connected at set-up: Inverse(Connected rotation) × Body rotation;
        // identity without a connected body.
        ob::Quaternion RestRotation{1.0f, 0.0f, 0.0f, 0.0f};
        float Torque = 0.0f;         // strength, N·m at 75 kg and poseStrength 1
        bool IsArm = false;          // the object's name ends with "Arm" or "Forearm"
        bool IsHip = false;          // the name ends with "Thigh"
        float SeatedHipTwist = 0.0f; // the joint's high twist limit after set-up, degrees
        float SeatedHipSwing = 0.0f; // its second swing limit after set-up, degrees
    };

    SeatScript() = default;

    // ---- authored ----
    ob::Ref<ob::Collider> vehCol; // the car body's main collider; set before activation, else the carrier's
    float totalMass = 75.0f;      // mass of the whole figure, kg
    float poseStrength = 1.0f;    // scale of the pose resistance, >= 0 (0: none)

    // ---- running ----
    std::vector<ob::Ref<ob::Rigidbody>> allrigid; // every body below, inactive ones too; [0] the root
    std::vector<ob::Ref<ob::Collider>> allcol;    // every collider below
    std::vector<ob::Ref<ob::CharacterJoint>> allJoints;
    bool NowStatic = false;                     // the mode applied last (true: static)
    bool isBelt = false;                        // the belt is fastened
    std::vector<PoseJoint> poseJoints;          // one per character joint
    bool insideVehicle = true;                  // result of the last inside check
    ob::Ref<ob::Rigidbody> vehicleBody;         // the car body the figure rides in
    ob::Ref<Tavik_CarControllerV3> vehicle;     // the car controller among the parents
    ob::Ref<ob::Transform> beltSpine;           // the body named "Spine 1"
    ob::Ref<ob::ConfigurableJoint> jointPelvis; // belts, made on the first fastening and kept
    ob::Ref<ob::ConfigurableJoint> jointSpine;
    bool initialized = false;
    bool statusApplied = false;
    ob::Ref<VechileDataRagDoll> seatOwner; // the car's seat data
    int removedSeat = 0;                   // seat 1-4 left for a replay, 0 none
    // Poses staged per body when physics is switched on.
    std::vector<ob::Vector3> replayPositions;
    std::vector<ob::Quaternion> replayRotations;
    ob::Bounds vehicleBounds; // in the car body's local, unscaled space
    bool hasBounds = false;
    double nextBoundsCheck = 0.0; // physics time of the next inside check, s

    // Every enabled occupant, in the order they were enabled.
    static const std::vector<ob::Ref<SeatScript>>& ActiveSeats();
    // Load-time hook: empties ActiveSeats.
    static void ResetSeats();

    // The figure's mass for a body of that name before scaling (the standard set sums to 75 kg);
    // other names keep `templateMass`.
    static float GetBodyMass(std::string_view name, float templateMass);
    // The pose strength of a joint on an object of that name.
    static float GetPoseTorque(std::string_view name);
    // The inverse inertia `body` shows to a torque about the world `axis` (unit length), 1/(kg·m²).
    static float InverseInertia(const ob::Rigidbody& body, const ob::Vector3& axis);

    // Set-up, once: bodies, masses, joints, colliders, belt anchor, car.
    void Initialize();
    // Finds the car and builds its bounds (again only when the car body changes).
    void ResolveVehicle();
    // The root body lies within the car's bounds; false without a car body, bounds or with a car
    // scale component of zero.
    bool IsInsideVehicle();
    Tavik_CarControllerV3* OwnerVehicle() const;
    // Not static and inside the car: the belt can be fastened.
    bool CanUseBelt();
    // Applies the scene's static or movable mode (the handler of OccupantModeEvents::statsChanged).
    void UpdateStatus();
    // Releasing always happens; fastening only in movable mode, inside the car, while neither the car
    // nor the figure is driven by a replay. Other requests are ignored.
    void SetBelt(bool value);
    // The layer of every collider's object: OccupantIgnoringCarLayer when set, else OccupantLayer.
    void IgnoreCar(bool status);

    // ---- replay hooks ----
    // Leaves the seat (kept in removedSeat), deactivates the figure and destroys it, at once or when
    // the last recording that leases it lets go.
    void RemoveForReplay();
    // A replay drives the figure: set up and belt released.
    void SuspendRecordedBelts();
    // The mode and belt a replay ended with; body kinematic states are the replay's.
    void RestoreRecordedState(bool wasStatic, bool belt);
    ob::Component* GetSeatCar() const override;

    void OnEnable() override;
    void OnDisable() override;
    void FixedUpdate() override;

private:
    // A connection that a copied component does not take over.
    struct Subscription {
        ob::SignalConnection id;
        Subscription() = default;
        Subscription(const Subscription&) {}
        Subscription& operator=(const Subscription&) { return *this; }
    };

    bool ReplayDriven() const;
    void FindBelt();
    void ActivatePhysics();
    void RestoreBodyPoses();
    void SetVehicleVelocity(ob::Rigidbody& body);
    void ConfigureBelts(bool value);
    void ConfigureBeltJoint(ob::ConfigurableJoint* joint, bool value, float play);
    void UpdateHipLimits();
    void ApplyPoseResistance();
    void RestoreSeatReference();
    void SetCollidersEnabled(bool value);
    // The car body's frame: world point to its local, unscaled space; false for a zero scale.
    bool ToCarSpace(const ob::Vector3& world, ob::Vector3& local) const;

    Subscription modeSubscription;
};
