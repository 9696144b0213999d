#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "vehicle/ComponentSignal.h"
#include "vehicle/Tavik_Core.h"
#include "vehicle/Tavik_Skidmarks.h"
#include "vehicle/Tavik_WheelParticles.h"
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
class Tavik_SkidmarksManager;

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

// The sections of one skidmark layer as a recording keeps them.
struct Tavik_ReplaySkidmarkSurface {
    ob::Ref<Tavik_SkidmarksManager> Manager;
    int Ground = 0; // ground index of the layer
    std::vector<Tavik_Skidmarks::Section> Sections;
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
    ob::Ref<Tavik_SkidmarksManager> Manager; // the manager whose layer got the section
    // Set when a skidmark replay restarts from a snapshot: before this sample is shown, the layers
    // are reset to these surfaces.
    std::shared_ptr<const std::vector<Tavik_ReplaySkidmarkSurface>> ResetTo;
};

// The car's view of one wheel, on the object of its RotalCollider: it turns the car's drive, brake
// and steering commands into the collider's torques and steer angle (traction control, anti-lock
// braking, over-speed cut, Ackermann steering), finds the ground material under the tyre and sets
// the friction from it, measures slip, plays the skid sound, brakes single wheels for the stability
// control, poses the visible wheel and judges landings.
class Tavik_WheelCollider final : public Tavik_Core {
    OB_COMPONENT(Tavik_WheelCollider)
    Tavik_WheelCollider() = default;

    // The loose copy's body: a wheel's weight (kg) and the damping (linear, angular) that lets it
    // roll out and settle rather than spin for ever.
    static constexpr float LooseWheelMass = 8.0f;
    static constexpr float LooseWheelDrag = 0.3f;
    static constexpr float LooseWheelAngularDrag = 0.09f;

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
    // Prepares the loose copy a torn-off wheel becomes: the authored one, else a hidden copy of the
    // wheel model under the pivot with a body and a convex collider of its biggest mesh; either is
    // registered with the car's wheel paint. Once, when the wheel starts.
    void InitDamWheel();
    void ResetImpactLoad() { peakWheelLoad = 0.0f; }
    void AlignForReplayCapture();
    void EmitReplaySkidmark(const Tavik_ReplaySkidmarkSample& sample) { SkidmarkRecorded.Emit(sample); }
    void ResetSkidmarkTrail() { lastSkidmark = lastSkidGround = -1; }
    Tavik_SkidmarksManager* SkidmarksManager() const;
    // False for traffic cars: they leave no marks or smoke.
    bool WheelVisualEffectsEnabled();
    void SetSmokeColor(const ob::Color& color) { smokeColor = color; }
    // The override when set, else the start colour of the first ground's smoke, else white.
    ob::Color SmokeColor() const;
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
    void OnDestroy() override;
    void Update() override;
    void FixedUpdate() override;
    int ExecutionOrder() const override;

    // ---- authored (template and tuning) ----
    bool LowStiffnes = false;         // lower the lateral stiffness by LowStiffnesFloat instead of scaling it
    float LowStiffnesFloat = 0.3f;    // that lowering, in units of the friction curve's stiffness (0..1)
    bool canPower = false;            // receives drive torque; rewritten each step from the car's drive layout
    float powerMultiplier = 1.0f;     // this wheel's share of the drive torque (1 = an equal share)
    bool canSteer = false;            // steers with the driver's input
    float steeringMultiplier = 1.0f;  // factor on the steering input (1 = full lock)
    bool canBrake = false;            // takes the brake pedal
    float brakingMultiplier = 1.0f;   // share of the car's brake torque at full pedal (rear wheels 0.5)
    bool canHandbrake = false;        // takes the handbrake
    float handbrakeMultiplier = 1.0f; // share of the car's brake torque at full handbrake
    float width = 0.275f;             // tyre width, metres; copied to the collider at start, skidmark width
    float offset = 0.05f;             // sideways offset of the visible wheel from the collider, metres
    float camber = 0.0f, caster = 0.0f, toe = 0.0f;                  // alignment, degrees
    float minForwardStiffness = 0.75f, maxForwardStiffness = 1.0f;   // drift bounds of the forward curve's values
    float minSidewaysStiffness = 0.75f, maxSidewaysStiffness = 1.0f; // drift bounds of the sideways curve's values
    ob::Ref<ob::GameObject> clonedWheel; // the loose-wheel copy, inactive until the wheel comes off

    // ---- running state ----
    std::shared_ptr<Tavik_Settings> TavikSettingsInstance;               // cached package settings
    bool isTavikSettingsSet = false;                                     // TavikSettingsInstance has been looked up
    std::shared_ptr<Tavik_GroundMaterials> TavikGroundMaterialsInstance; // cached ground table
    bool isTavikGroundMaterialsSet = false;                              // the ground table has been looked up
    ob::Ref<Plorin::Rotal::RotalCollider> _wheelCollider;                // the collider on this object
    bool isWheelColliderSet = false;                                     // _wheelCollider has been looked up
    ob::Ref<Tavik_CarControllerV3> _carController;                       // the nearest car in the parents
    bool isCarControllerSet = false;                                     // _carController has been looked up
    ob::Ref<ob::Rigidbody> _rigid;                                       // the car's body
    bool isRigidSet = false;                                             // _rigid has been looked up
    std::vector<ob::Ref<Tavik_WheelCollider>> allWheelColliders;         // every wheel of the car, taken at start
    ob::Ref<ob::Rigidbody> rigidDam;                                     // body of the loose-wheel copy
    ob::Ref<ob::Transform> wheelModel; // the visible wheel; after start, the pivot that holds it
    Plorin::Rotal::WheelHit wheelHit;  // this step's ground contact (slips: ratio and tan of the angle)
    bool isGrounded = false;           // this step's contact exists
    float heal = 100.0f;               // wheel health, 0..100; landings lower it, 0 when the mount broke
    float wheelRPM2Speed = 0.0f;       // rim speed, km/h (0 or more)
    float damagedCamber = 0.0f, damagedCaster = 0.0f, damagedToe = 0.0f; // alignment added by damage, degrees
    ob::Vector3 bodyDeformation{0.0f};        // offset of the wheel mount from body deformation, car space, metres
    ob::Vector3 appliedBodyDeformation{0.0f}; // the part of it already applied to the wheel's position, metres
    ob::Ref<Tavik_SkidmarksManager> skidmarksManager; // the scene's skidmark manager; none for traffic
    int lastSkidmark = -1;                            // the last skidmark section laid; -1 = no trail
    int lastSkidGround = -1;                          // ground index of that section; -1 = no trail
    ComponentSignal<const Tavik_ReplaySkidmarkSample&> SkidmarkRecorded; // raised for every new skidmark section
    float wheelSlipAmountForward = 0.0f;                     // |forward slip ratio| this step, 0 without contact
    float wheelSlipAmountSideways = 0.0f;                    // |tan of the slip angle| this step, 0 without contact
    float totalSlip = 0.0f;                                  // mean of the two, smoothed over about 0.2 s
    Plorin::Rotal::WheelFrictionCurve forwardFrictionCurve;  // handed to the collider each step
    Plorin::Rotal::WheelFrictionCurve sidewaysFrictionCurve; // handed to the collider each step
    ob::Ref<ob::AudioSource> audioSource;                    // the skid sound
    std::shared_ptr<ob::AudioClip> audioClip;                // the current ground's skid clip
    float audioVolume = 1.0f;                                // the current ground's skid volume, 0..1
    int groundIndex = 0;                                     // index into the ground table of the ground under the tyre
    std::optional<ob::Color> smokeColor;                     // colour override for the tyre smoke
    // One emitter per ground index (null where that ground has no effect); empty for traffic cars or
    // while the settings forbid particles.
    std::vector<std::shared_ptr<Tavik_WheelParticles::Emitter>> groundParticleEffects;
    std::vector<std::shared_ptr<Tavik_WheelParticles::Emitter>> burnoutParticleEffects;
    float tractionHelpedSidewaysStiffness = 1.0f; // 0..1 factor on the lateral stiffness, from the traction helper
    // The terrain's weights, shared with every other wheel on it.
    std::shared_ptr<const Tavik_TerrainWeights> mTerrainData;
    float bumpForce = 0.0f;     // change of the contact force this step, newtons
    float oldForce = 0.0f;      // last step's contact force, newtons
    float peakWheelLoad = 0.0f; // peak load of the current contact: speed change (m/s) with damage, else force (N)

private:
    void Frictions();
    void Drift();
    void UpdateWheelSlip();
    void Audio();
    void SkidMarks();
    void CreateWheelParticles();
    void Particles();
    void CheckRespawnCol();
    void ESPBraking();
    void ApplyBodyDeformation();
    void OnWheelContact(Plorin::Rotal::RotalCollider& collider);
    bool IsLeft() const;

    ob::SignalConnection behaviorConnection;
    ob::SignalConnection contactConnection;
    ob::Vector3 modelOffsetFromPivot{0.0f};
};
