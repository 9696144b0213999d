#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/physics/PhysicsTypes.h"

#include <span>
#include <vector>

namespace ob {

class PhysicsWorld;

namespace detail {
struct BodyRecord;
}

// A simulated body. The colliders on its object and below it (down to the next Rigidbody) form its
// compound shape. Its object's Transform follows the simulation after every step; moving the
// Transform by code teleports the body at the next step (or query, with Physics::AutoSyncTransforms).
// With RigidbodyInterpolation::Interpolate, an awake dynamic body's Transform holds the render pose
// (between its last two step poses) from the frame's fixed steps to the next one, so Update, LateUpdate
// and drawing see smooth motion; FixedUpdate, the simulation and GetPosition/GetRotation see the step pose.
// Units: kilograms, metres, seconds, radians for angular velocities, degrees nowhere.
class Rigidbody final : public Component {
    OB_COMPONENT(Rigidbody)

    Rigidbody() = default;
    Rigidbody(const Rigidbody& other);
    ~Rigidbody() override;

    // ---- mass properties ----
    float GetMass() const { return settings.mass; }
    // Non-positive or non-finite masses are logged and replaced by 1e-7 kg.
    void SetMass(float kilograms);
    // Centre of mass in the object's local space (unscaled); computed from the colliders' volumes
    // until set.
    Vector3 GetCenterOfMass() const;
    void SetCenterOfMass(const Vector3& local);
    // Back to the centre computed from the colliders.
    void ResetCenterOfMass();
    // True while the centre of mass follows the colliders: until SetCenterOfMass, and again after
    // ResetCenterOfMass.
    bool IsCenterOfMassAutomatic() const { return !settings.centerOfMassSet; }
    Vector3 GetWorldCenterOfMass() const;
    // Principal moments (kg·m²) and the rotation of their axes relative to the object; computed
    // from the colliders (uniform density) until set.
    Vector3 GetInertiaTensor() const;
    void SetInertiaTensor(const Vector3& principalMoments);
    Quaternion GetInertiaTensorRotation() const;
    void SetInertiaTensorRotation(const Quaternion& rotation);
    // Back to the tensor (and its rotation) computed from the colliders.
    void ResetInertiaTensor();

    // ---- damping and limits ----
    // Linear drag (1/s): velocity decays as e^(-drag·t). Same for angular drag.
    float GetDrag() const { return settings.drag; }
    void SetDrag(float value);
    float GetAngularDrag() const { return settings.angularDrag; }
    void SetAngularDrag(float value);
    // rad/s; the angular velocity is clamped to it after every step.
    float GetMaxAngularVelocity() const { return settings.maxAngularVelocity; }
    void SetMaxAngularVelocity(float radiansPerSecond);

    // ---- motion ----
    Vector3 GetVelocity() const;
    // Non-finite values are logged and ignored; a non-zero velocity wakes the body.
    void SetVelocity(const Vector3& metresPerSecond);
    Vector3 GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3& radiansPerSecond);
    // Velocity of a world point moving with the body, and of a point in the object's local space.
    Vector3 GetPointVelocity(const Vector3& worldPoint) const;
    Vector3 GetRelativePointVelocity(const Vector3& localPoint) const;

    // Pose of the body's object as the simulation has it.
    Vector3 GetPosition() const;
    Quaternion GetRotation() const;
    // Teleports the body (and its Transform) at once, keeping its velocity.
    void SetPosition(const Vector3& value);
    void SetRotation(const Quaternion& value);
    // A kinematic body travels to the pose during the next step (pushing what is in the way); a
    // dynamic one is placed there at the start of the next step, keeping its velocity.
    void MovePosition(const Vector3& position);
    void MoveRotation(const Quaternion& rotation);

    // ---- forces ----
    // Non-finite vectors are logged and ignored; non-zero ones wake the body. Kinematic bodies
    // ignore forces.
    void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(const Vector3& localForce, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(const Vector3& force, const Vector3& worldPoint, ForceMode mode = ForceMode::Force);
    void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
    void AddRelativeTorque(const Vector3& localTorque, ForceMode mode = ForceMode::Force);

    // ---- simulation switches ----
    bool IsKinematic() const { return settings.isKinematic; }
    // Kinematic bodies are moved by code only, push dynamic ones, and still report contacts with
    // static and kinematic colliders.
    void SetIsKinematic(bool value);
    bool UseGravity() const { return settings.useGravity; }
    void SetUseGravity(bool value);
    RigidbodyInterpolation GetInterpolation() const { return settings.interpolation; }
    void SetInterpolation(RigidbodyInterpolation value);
    CollisionDetectionMode GetCollisionDetectionMode() const { return settings.collisionDetection; }
    void SetCollisionDetectionMode(CollisionDetectionMode value);
    // With collisions off the body still moves under gravity, forces and joints, but no collider of
    // it (triggers included) touches anything or reports a contact; queries still find it. The
    // switch stays with the body through layer changes and re-entering the world.
    bool GetDetectCollisions() const { return settings.detectCollisions; }
    void SetDetectCollisions(bool value);
    RigidbodyConstraints GetConstraints() const { return settings.constraints; }
    void SetConstraints(RigidbodyConstraints value);
    // Solver iterations for the island this body is in (the largest count of its bodies wins).
    int GetSolverIterations() const { return settings.solverIterations; }
    void SetSolverIterations(int count);
    // Velocity iterations the content asks of this body (at least 1). Bullet's sequential-impulse solver has no
    // separate velocity pass and no per-body iteration count, so the value is only stored (and copied with the
    // body) for content and for a solver that can use it; the island's count comes from SetSolverIterations.
    int GetSolverVelocityIterations() const { return settings.solverVelocityIterations; }
    void SetSolverVelocityIterations(int count);

    // ---- sleeping ----
    // Mass-normalised kinetic energy (m²/s²) under which the body may fall asleep.
    float GetSleepThreshold() const { return settings.sleepThreshold; }
    void SetSleepThreshold(float value);
    bool IsSleeping() const;
    void Sleep();
    void WakeUp();

    // ---- rendering ----
    // The pose to draw between two steps: `alpha` is the fraction of a fixed step elapsed since the
    // last one (Physics::InterpolationAlpha()). Without interpolation, the last step's pose.
    Pose GetRenderPose(float alpha) const;
    // The same with the engine clock's alpha.
    Pose GetRenderPose() const;

    // ---- queries ----
    // Sweeps the body's convex colliders (triggers too) along `direction`: the nearest collider any of
    // them could touch (layer matrix, excluded layers, ignored pairs; never the body's own).
    bool SweepTest(const Vector3& direction, RaycastHit& hit, float maxDistance = INFINITY,
                   QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
    // Every collider hit, nearest first, one hit per collider.
    std::vector<RaycastHit> SweepTestAll(const Vector3& direction, float maxDistance = INFINITY,
                                         QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;

    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override;

    struct Settings {
        float mass = 1.0f;
        float drag = 0.0f;
        float angularDrag = 0.05f;
        float maxAngularVelocity = 7.0f;
        float sleepThreshold = 0.005f;
        int solverIterations = 6;
        int solverVelocityIterations = 1;
        bool isKinematic = false;
        bool useGravity = true;
        bool detectCollisions = true;
        bool centerOfMassSet = false;
        bool inertiaSet = false;
        bool inertiaRotationSet = false;
        RigidbodyInterpolation interpolation = RigidbodyInterpolation::None;
        CollisionDetectionMode collisionDetection = CollisionDetectionMode::Discrete;
        RigidbodyConstraints constraints = RigidbodyConstraints::None;
        Vector3 centerOfMass{0.0f};
        Vector3 inertiaTensor{1.0f};
        Quaternion inertiaTensorRotation{1.0f, 0.0f, 0.0f, 0.0f};
    };
    const Settings& GetSettings() const { return settings; }

private:
    friend class PhysicsWorld;
    PhysicsWorld* World() const;

    Settings settings;
    detail::BodyRecord* record = nullptr;
};

} // namespace ob
