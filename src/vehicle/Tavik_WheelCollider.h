#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "vehicle/ComponentSignal.h"
#include "vehicle/Tavik_Core.h"
#include "vehicle/rotal/RotalCollider.h"

#include <memory>
#include <optional>
#include <vector>

namespace ob {
class AudioClip;
class AudioSource;
class GameObject;
class Rigidbody;
class Transform;
} // namespace ob

class Tavik_CarControllerV3;
class Tavik_GroundMaterials;
class Tavik_Settings;

// The texture-layer weights of a terrain, read once and shared by every wheel that stands on it.
// The map covers `size` (x, z) from `position`; `weights` holds `layers` values per cell, row by row.
struct Tavik_TerrainWeights {
    ob::Vector3 position{0.0f};
    ob::Vector3 size{1.0f};
    int width = 0;
    int height = 0;
    int layers = 0;
    std::vector<float> weights;

    // The active terrain of the scene, or null when there is none.
    static std::shared_ptr<const Tavik_TerrainWeights>& Active();
    // The highest layer whose weight at the cell of `worldPosition` is above 0 (0 when none is);
    // -1 outside the map.
    int TopLayerAt(const ob::Vector3& worldPosition) const;
};

// One skidmark section as a recording stores it.
struct Tavik_ReplaySkidmarkSample {
    float Intensity = 0.0f;
    float Width = 0.0f;
    ob::Vector3 Position{0.0f};
    ob::Vector3 Normal{0.0f};
    int Ground = 0;
    bool Continues = false;
    ob::Ref<class Tavik_WheelCollider> Wheel;
    float Time = 0.0f;
};

// The car's view of one wheel, on the object of its RotalCollider: it turns the car's drive, brake
// and steering commands into the collider's torques and steer angle (traction control, anti-lock
// braking, over-speed cut, Ackermann steering), finds the ground material under the tyre and sets
// the friction from it, measures slip, plays the skid sound, brakes single wheels for the stability
// control, poses the visible wheel and judges landings.
class Tavik_WheelCollider final : public Tavik_Core {
    OB_COMPONENT(Tavik_WheelCollider)
    Tavik_WheelCollider() = default;

    // ---- cached links ----
    Tavik_Settings* TavikSettings();
    Tavik_GroundMaterials* TavikGroundMaterials();
    Plorin::Rotal::RotalCollider* wheelCollider();
    Tavik_CarControllerV3* carController();
    ob::Rigidbody* rigid();

    // ---- commands of the car, every physics step ----
    void ApplyMotorTorque(float torque);
    void ApplyBrakeTorque(float torque);
    // `steer` -1..1 of the lock `angle` (degrees), split between the inner and outer wheel.
    void ApplySteering(float steer, float angle);

    // ---- other callers ----
    void SetBodyDeformation(const ob::Vector3& offset);
    void ResetImpactLoad() { peakWheelLoad = 0.0f; }
    void AlignForReplayCapture();
    void EmitReplaySkidmark(const Tavik_ReplaySkidmarkSample& sample) { SkidmarkRecorded.Emit(sample); }
    void ResetSkidmarkTrail() { lastSkidmark = lastSkidGround = -1; }
    // False for traffic cars: they leave no marks or smoke.
    bool WheelVisualEffectsEnabled();
    void SetSmokeColor(const ob::Color& color) { smokeColor = color; }
    ob::Color SmokeColor() const { return smokeColor.value_or(ob::Color::White()); }
    // Re-applies the selected preset's friction curves.
    void CheckBehavior();
    // The ground index under the tyre this step (0 when nothing better is known).
    int GetGroundMaterialIndex();
    void WheelAlign();
    bool IsFrontWheel();
    bool IsRearWheel();

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void FixedUpdate() override;
    int ExecutionOrder() const override;

    // ---- fields ----
    std::shared_ptr<Tavik_Settings> TavikSettingsInstance;
    bool isTavikSettingsSet = false;
    std::shared_ptr<Tavik_GroundMaterials> TavikGroundMaterialsInstance;
    bool isTavikGroundMaterialsSet = false;
    ob::Ref<Plorin::Rotal::RotalCollider> _wheelCollider;
    bool isWheelColliderSet = false;
    ob::Ref<Tavik_CarControllerV3> _carController;
    bool isCarControllerSet = false;
    ob::Ref<ob::Rigidbody> _rigid;
    bool isRigidSet = false;
    std::vector<ob::Ref<Tavik_WheelCollider>> allWheelColliders;
    ob::Ref<ob::Rigidbody> rigidDam;
    ob::Ref<ob::Transform> wheelModel;
    ob::Ref<ob::GameObject> clonedWheel;
    Plorin::Rotal::WheelHit wheelHit;
    bool isGrounded = false;
    bool LowStiffnes = false;
    float LowStiffnesFloat = 0.3f;
    float heal = 100.0f;
    bool canPower = false;
    float powerMultiplier = 1.0f;
    bool canSteer = false;
    float steeringMultiplier = 1.0f;
    bool canBrake = false;
    float brakingMultiplier = 1.0f;
    bool canHandbrake = false;
    float handbrakeMultiplier = 1.0f;
    float width = 0.275f;
    float offset = 0.05f;
    float wheelRPM2Speed = 0.0f;
    float camber = 0.0f, caster = 0.0f, toe = 0.0f;
    float damagedCamber = 0.0f, damagedCaster = 0.0f, damagedToe = 0.0f;
    ob::Vector3 bodyDeformation{0.0f};
    ob::Vector3 appliedBodyDeformation{0.0f};
    int lastSkidmark = -1;
    int lastSkidGround = -1;
    ComponentSignal<const Tavik_ReplaySkidmarkSample&> SkidmarkRecorded;
    float wheelSlipAmountForward = 0.0f;
    float wheelSlipAmountSideways = 0.0f;
    float totalSlip = 0.0f;
    Plorin::Rotal::WheelFrictionCurve forwardFrictionCurve;
    Plorin::Rotal::WheelFrictionCurve sidewaysFrictionCurve;
    ob::Ref<ob::AudioSource> audioSource;
    std::shared_ptr<ob::AudioClip> audioClip;
    float audioVolume = 1.0f;
    int groundIndex = 0;
    std::optional<ob::Color> smokeColor;
    float tractionHelpedSidewaysStiffness = 1.0f;
    float minForwardStiffness = 0.75f, maxForwardStiffness = 1.0f;
    float minSidewaysStiffness = 0.75f, maxSidewaysStiffness = 1.0f;
    // The terrain's weights, shared with every other wheel on it.
    std::shared_ptr<const Tavik_TerrainWeights> mTerrainData;
    float bumpForce = 0.0f, oldForce = 0.0f;
    float peakWheelLoad = 0.0f;

private:
    void Frictions();
    void Drift();
    void UpdateWheelSlip();
    void Audio();
    void SkidMarks();
    void CheckRespawnCol();
    void ESPBraking();
    void ApplyBodyDeformation();
    void OnWheelContact(Plorin::Rotal::RotalCollider& collider);
    bool IsLeft() const;

    ob::SignalConnection behaviorConnection;
    ob::SignalConnection contactConnection;
    ob::Vector3 modelOffsetFromPivot{0.0f};
};
