#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/core/Signal.h"
#include "vehicle/Bovak_CarControllerBase.h"
#include "vehicle/Tavik_AICarControllerBase.h"
#include "vehicle/Tavik_Core.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/rotal/VehicleCurve.h"

#include <memory>
#include <vector>

namespace ob {
class AudioSource;
class Collider;
class Collision;
class Rigidbody;
class Transform;
} // namespace ob

class Tavik_RecorderBase;
class Tavik_Settings;
class Tavik_WheelCollider;

namespace Plorin::Rotal {
struct WheelHit;
}

// The car: one component on the root of every drivable car. It owns the body, the wheel adapters,
// engine, gearbox, clutch, steering, brakes and assists, and reads the driver's inputs. Its work is
// split over files by concern: set-up and frame work (this class's .cpp), drivetrain, assists and
// sound sources.
class Tavik_CarControllerV3 final : public Tavik_Core {
    OB_COMPONENT(Tavik_CarControllerV3)

    enum class VehicleRole { Player, Spawned, Traffic };
    enum class SteeringWheelRotateAround { XAxis, YAxis, ZAxis };
    enum class SteeringWheelDisableMode { oldByAlLDamage, NewMagnitude };
    enum class WheelType { FWD, RWD, AWD, BIASED };
    enum class AudioType { OneSource, TwoSource, ThreeSource, Off };
    enum class IndicatorsOn { Off, Right, Left, All };
    enum class WheelDamage { Off, Visual, Mechanical, Realistic };

    struct Gear {
        float maxRatio = 0.0f;
        int maxSpeed = 0;
        int targetSpeedForNextGear = 0;
        void SetGear(float ratio, int speed, int targetSpeed) {
            maxRatio = ratio;
            maxSpeed = speed;
            targetSpeedForNextGear = targetSpeed;
        }
    };

    // Per car: a cleared flag turns the steer helper off while the preset of that name is selected.
    struct TractionHelperBeh {
        bool Simulator = true;
        bool Racing = true;
        bool Drift = true;
        bool Fun = true;
    };

    Tavik_CarControllerV3() = default;

    // ---- registry and events ----
    // Every enabled car, in the order the cars were enabled (the same every run, as recording, replay
    // and the collision look-ahead need). Copy it before a loop that may enable or disable cars.
    static const std::vector<ob::Ref<Tavik_CarControllerV3>>& ActiveVehicles();
    // Load-time hook: empties ActiveVehicles.
    static void ResetActiveVehicles();
    // Raised at the end of the frame a car that is not externally controlled was enabled.
    static ob::Signal<Tavik_CarControllerV3&>& OnTavikPlayerSpawned();
    // Raised while a car is destroyed, when its scene is still loaded.
    static ob::Signal<Tavik_CarControllerV3&>& OnTavikPlayerDestroyed();
    // Raised by the damage intake for hard collisions of the active player car.
    static ob::Signal<Tavik_CarControllerV3&, const ob::Collision&>& OnTavikPlayerCollision();

    // ---- role ----
    VehicleRole Role() const { return vehicleRole; }
    bool IsSpawnedVehicle() const { return vehicleRole != VehicleRole::Player; }
    // Sets control, external control, tag and paint flags for the role; before first activation.
    void ConfigureRole(VehicleRole role);
    // False once wake found the template incomplete (no body, wheel or centre-of-mass marker).
    bool TemplateValid() const { return templateValid; }

    // ---- settings read through the shared asset ----
    Tavik_Settings* TavikSettings();
    bool runEngineAtAwake();
    bool autoReverse();
    bool automaticGear();
    bool useAutomaticClutch();

    // ---- engine ----
    void KillOrStartEngine();
    void KillEngine();
    // Starts the delayed start when the engine is off.
    void StartEngine();
    // Instant: running at once; else the delayed start (also when already running).
    void StartEngine(bool instantStart);
    void SetEngine(bool state);
    void SetCanControl(bool state) { canControl = state; }
    void SetExternalControl(bool state) { externalController = state; }
    void PreviewSmokeParticle(bool state);
    void RefreshWheelCollisionPairs();
    void RefreshWheelCollisionPairs(ob::GameObject& changedHierarchy);
    void CreateWheelColliders() { Tavik_Core::CreateWheelColliders(*this); }

    // ---- gearbox ----
    // Starts a shift to `gear` (-1 reverse), cancelling a shift still under way.
    ob::RoutineHandle ChangeGear(int gear);
    void GearShiftUp();
    void GearShiftDown();
    void GearShiftTo(int gear);
    void InitGears();
    void CreateEngineCurve();
    void RevLimiter();
    void DriftVariables() {}

    // ---- inputs and assists ----
    void Inputs();
    // The keyboard and pad commands of a car that reads its own inputs (lights, engine key,
    // indicators, neutral, manual shifts); the input step calls it each frame.
    void GetExternalInputs();
    void LimitSteering();
    void CounterSteering(float driverInput);
    void SteerHelper();
    void TractionHelper();
    void AngularDragHelper();
    void ESPCheck();
    void AntiRollBars();
    // Re-applies the selected behaviour preset.
    void CheckBehavior();

    // ---- wheel damage hooks (the damage part fills them) ----
    // A wheel's landing, with its contact and the car's velocity at the contact; keeps the peak load.
    void ApplyWheelLanding(Tavik_WheelCollider& wheel, const Plorin::Rotal::WheelHit& hit,
                           const ob::Vector3& incomingVelocity, float& peakLoad);
    // A wheel whose mount broke.
    void DetachWheel(Tavik_WheelCollider& wheel, float load);

    // The mean sideways slip of the wheel adapters; 0 without wheels.
    float MeanSidewaysSlip() const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Update() override;
    void FixedUpdate() override;
    int ExecutionOrder() const override;

    // ---- role, settings and wheels ----
    VehicleRole vehicleRole = VehicleRole::Player;
    std::shared_ptr<Tavik_Settings> TavikSettingsInstance;
    bool canControl = true;
    bool isGrounded = false;
    ob::Ref<ob::Transform> FrontLeftWheelTransform, FrontRightWheelTransform, RearLeftWheelTransform,
        RearRightWheelTransform;
    std::vector<ob::Ref<ob::Transform>> ExtraRearWheelsTransform;
    ob::Ref<Tavik_WheelCollider> FrontLeftWheelCollider, FrontRightWheelCollider, RearLeftWheelCollider,
        RearRightWheelCollider;
    std::vector<ob::Ref<Tavik_WheelCollider>> ExtraRearWheelsCollider;
    std::vector<ob::Ref<Tavik_WheelCollider>> allWheelColliders;
    bool overrideWheels = true;
    int poweredWheels = 0;
    bool applyEngineTorqueToExtraRearWheelColliders = true;
    ob::Ref<ob::Transform> SteeringWheel;
    ob::Quaternion orgSteeringWheelRot = ob::Quat::Identity();
    SteeringWheelRotateAround steeringWheelRotateAround = SteeringWheelRotateAround::XAxis;
    float steeringWheelAngleMultiplier = 11.0f;
    SteeringWheelDisableMode disablemodeSteering2 = SteeringWheelDisableMode::oldByAlLDamage;
    float HowMuchDamageOffSteeringWheel = 650.0f;
    float HowMuchDamageOffSteeringWheelMagnitude = 0.3f;
    WheelType wheelTypeChoise = WheelType::RWD;
    bool externalController = false;
    ob::Ref<ob::Rigidbody> rigid;
    ob::Ref<ob::Transform> COM;

    // ---- engine, steering limits and gearbox ----
    float brakeTorque = 2000.0f;
    float steerAngle = 40.0f;
    float highspeedsteerAngle = 5.0f;
    float highspeedsteerAngleAtspeed = 200.0f;
    float antiRollFrontHorizontal = 1000.0f;
    float antiRollRearHorizontal = 1000.0f;
    float antiRollVertical = 0.0f;
    float downForce = 25.0f;
    float speed = 0.0f;
    float maxspeed = 240.0f;
    float resetTime = 0.0f;
    VehicleCurve engineTorqueCurve;
    bool autoGenerateEngineRPMCurve = true;
    float maxEngineTorque = 300.0f;
    float maxEngineTorqueAtRPM = 5500.0f;
    float minEngineRPM = 1000.0f;
    float maxEngineRPM = 7000.0f;
    float engineRPM = 0.0f;
    float engineInertia = 0.15f;
    float engineFriction = 0.15f;
    bool useRevLimiter = true;
    bool useExhaustFlame = true;
    bool engineRunning = false;
    float oldEngineTorque = 0.0f, oldMaxTorqueAtRPM = 0.0f, oldMinEngineRPM = 0.0f, oldMaxEngineRPM = 0.0f;
    bool useSteeringLimiter = true;
    bool useCounterSteering = true;
    bool useSteeringSensitivity = false;
    float counterSteeringFactor = 1.0f;
    float steeringSensitivityFactor = 15.0f;
    float orgSteerAngle = 0.0f;
    float oldSteeringInput = 0.0f;
    float steeringDifference = 0.0f;
    bool useFuelConsumption = false;
    float fuelTankCapacity = 62.0f;
    float fuelTank = 62.0f;
    float fuelConsumptionRate = 0.1f;
    bool useEngineHeat = false;
    float engineHeat = 15.0f;
    float engineCoolingWaterThreshold = 60.0f;
    float engineHeatRate = 1.0f;
    float engineCoolRate = 1.0f;
    std::vector<Gear> gears;
    int totalGears = 6;
    int currentGear = 0;
    bool NGear = false;
    float finalRatio = 3.23f;
    float gearShiftingDelay = 0.35f;
    float gearShiftingThreshold = 0.75f;
    float clutchInertia = 0.25f;
    float gearShiftUpRPM = 6500.0f;
    float gearShiftDownRPM = 3500.0f;
    bool changingGear = false;
    int direction = 1;
    bool canGoReverseNow = false;
    bool AiBrakeNow = false;
    float launched = 0.0f;
    bool semiAutomaticGear = false;

    // ---- sound (the sources the drivetrain plays; the engine layers come with the car sounds) ----
    ob::Vector3 engineSoundPosition{0.0f, 0.3f, 1.5f};
    ob::Vector3 gearSoundPosition{0.0f, 0.2f, 0.5f};
    ob::Vector3 turboSoundPosition{0.0f, 0.3f, 1.5f};
    ob::Vector3 exhaustSoundPosition{0.0f, 0.2f, -2.0f};
    std::shared_ptr<ob::AudioClip> engineStartClip;
    float maxEngineSoundVolume = 1.0f;
    float idleEngineSoundVolume = 1.0f;
    ob::Ref<ob::AudioSource> engineStartSound, gearShiftingSound, reversingSound, turboSound, NOSSound, blowSound;
    bool PoliceSoundActive = false;
    bool policeSounds = false;
    bool isAmbulance = false;

    // ---- inputs and lights ----
    Tavik_Inputs inputs;
    float throttleInput = 0.0f;
    float brakeInput = 0.0f;
    float steerInput = 0.0f;
    float manualSteerInput = 0.0f;
    float clutchInput = 0.0f;
    float handbrakeInput = 0.0f;
    float boostInput = 0.0f;
    float fuelInput = 0.0f;
    bool cutGas = false;
    bool permanentGas = false;
    bool lowBeamHeadLightsOn = false;
    bool highBeamHeadLightsOn = false;
    IndicatorsOn indicatorsOn = IndicatorsOn::Off;
    float indicatorTimer = 0.0f;

    // ---- damage part (what the car's own work reads) ----
    bool useDamage = true;
    WheelDamage wheelDamage = WheelDamage::Visual;
    bool repairNow = false;
    bool repaired = true;
    float allDamage = 0.0f;

    // ---- assists ----
    float oldRotation = 0.0f, velocityAngle = 0.0f, angle = 0.0f, angularVelo = 0.0f;
    ob::Ref<ob::Transform> velocityDirection, steeringDirection;
    bool ABS = true, TCS = true, ESP = true, steeringHelper = true;
    float minValSteeringHelper = 0.0f, maxValSteeringHelper = 1.0f;
    TractionHelperBeh TractionHelperBehaviurs;
    bool tractionHelper = true;
    bool angularDragHelper = false;
    float ABSThreshold = 0.35f, TCSStrength = 1.0f, ESPThreshold = 0.5f, ESPStrength = 0.25f;
    float steerHelperLinearVelStrength = 0.1f, steerHelperAngularVelStrength = 0.1f;
    float StartTemp_steerHelperAngularVelStrength = 0.1f, StartTemp_steerHelperLinearVelStrength = 0.1f;
    float tractionHelperStrength = 0.1f, angularDragHelperStrength = 0.1f;
    bool ABSAct = false, TCSAct = false, ESPAct = false;
    bool ESPBroken = false;
    float frontSlip = 0.0f, rearSlip = 0.0f;
    bool underSteering = false, overSteering = false, driftingNow = false;
    float driftAngle = 0.0f;

    // ---- boost and the rest ----
    float turboBoost = 0.0f;
    float NoS = 100.0f;
    float NoSConsumption = 25.0f;
    float NoSRegenerateTime = 10.0f;
    bool useNOS = false, useTurbo = false;
    int ReplayDepth = 0;
    ob::Vector3 ReplayVelocity{0.0f};
    ob::Vector3 ReplayAngularVelocity{0.0f};
    // The recorder whose replay drives the car and may be interrupted by a contact (set by the replay
    // while it plays the car, else empty); a replayed car's contacts go to it and nowhere else.
    ob::Ref<Tavik_RecorderBase> recorderNpc;
    bool activeRecorderRide = false;
    bool UpCarWhenSpawned = false;
    ob::Ref<Tavik_AICarControllerBase> carAi;
    ob::Ref<Bovak_CarControllerBase> carAiTraffic;
    bool absStart = true, tcsStart = true, espStart = true;
    std::vector<ob::Collider*> changedWheelCollisionColliders;

private:
    // Physics-step parts, in the order of FixedUpdate.
    void RefreshTorqueCurve();
    void Engine();
    void Wheels();
    void AutomaticGearbox();
    void ReverseSound();
    void Clutch();
    void Turbo();
    void NOS();
    void Fuel();
    void EngineHeat();
    void YawAssist();
    // Frame parts.
    void AutomaticReverse();
    void AutoReset();
    void SteeringWheelModel();
    void CreateSounds();
    void EnsureBoostSources();
    float PoweredWheelRPMSum() const;
    float ForwardVelocity() const;
    ob::Routine ShiftRoutine(int gear);
    ob::Routine StartEngineDelayed();
    ob::Routine TavikPlayerSpawned();

    bool templateValid = true;
    ob::RoutineHandle shiftRoutine;
    ob::SignalConnection behaviorConnection;
};
