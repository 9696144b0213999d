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
class AudioClip;
class AudioSource;
class Collider;
class Collision;
class Rigidbody;
class Transform;
} // namespace ob

class DetachedPartBase;
class DoorBusSystem;
class FlareManager;
class Tavik_RecorderBase;
class Tavik_Settings;
class Tavik_TruckTrailer;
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
        float maxRatio = 0.0f;          // gear ratio
        int maxSpeed = 0;               // top speed in this gear, km/h
        int targetSpeedForNextGear = 0; // speed from which the automatic gearbox may shift up, km/h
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
    // The handler the damage part installs when it wakes (a component implementing
    // VehicleWheelDamage); without one landings only keep the peak load and no wheel comes off.
    void SetWheelDamageHandler(ob::Component* handler) { wheelDamageHandler = handler; }
    // A wheel's landing, with its contact and the car's velocity at the contact; keeps the peak load.
    void ApplyWheelLanding(Tavik_WheelCollider& wheel, const Plorin::Rotal::WheelHit& hit,
                           const ob::Vector3& incomingVelocity, float& peakLoad);
    // A wheel whose mount broke.
    void DetachWheel(Tavik_WheelCollider& wheel, float load);

    // ---- debris registry ----
    // Adds debris that came off this car, once; it is removed with the car.
    void RegisterDetachedPart(DetachedPartBase& part);
    void UnregisterDetachedPart(DetachedPartBase& part);
    // Removes every registered debris now, last registered first (the car is being destroyed).
    void ClearDetachedParts();

    // The mean sideways slip of the wheel adapters; 0 without wheels.
    float MeanSidewaysSlip() const;

    void Awake() override;
    // "RefreshReplayVisuals": the replay store's word that an occupant or dummy joined the car.
    void OnMessage(std::string_view name, const std::any& argument) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Update() override;
    void FixedUpdate() override;
    int ExecutionOrder() const override;

    // ---- role, settings and wheels ----
    // authored (template)
    ob::Ref<ob::Transform> FrontLeftWheelTransform, FrontRightWheelTransform, RearLeftWheelTransform,
        RearRightWheelTransform;                                  // the visible wheel models
    std::vector<ob::Ref<ob::Transform>> ExtraRearWheelsTransform; // models of extra rear wheels (trucks, buses)
    ob::Ref<Tavik_WheelCollider> FrontLeftWheelCollider, FrontRightWheelCollider, RearLeftWheelCollider,
        RearRightWheelCollider;                                        // the four named wheel adapters
    std::vector<ob::Ref<Tavik_WheelCollider>> ExtraRearWheelsCollider; // extra rear adapters, in model order
    bool overrideWheels = true; // wheel roles (steer, brake, drive) follow the car's layout, not the adapters'
    bool applyEngineTorqueToExtraRearWheelColliders = true; // template option; nothing reads it while driving
    ob::Ref<ob::Transform> SteeringWheel;                   // the visible steering wheel; may be missing
    SteeringWheelRotateAround steeringWheelRotateAround = SteeringWheelRotateAround::XAxis; // its turning axis
    float steeringWheelAngleMultiplier = 11.0f; // steering-wheel turn per degree of wheel steer
    SteeringWheelDisableMode disablemodeSteering2 = SteeringWheelDisableMode::oldByAlLDamage; // damage part
    float HowMuchDamageOffSteeringWheel = 650.0f;        // damage part: damage that takes the wheel off
    float HowMuchDamageOffSteeringWheelMagnitude = 0.3f; // damage part: the same by dent depth, metres
    WheelType wheelTypeChoise = WheelType::RWD;          // driven axles
    ob::Ref<ob::Transform> COM;                          // centre-of-mass marker
    // running
    VehicleRole vehicleRole = VehicleRole::Player;         // set by ConfigureRole before first activation
    std::shared_ptr<Tavik_Settings> TavikSettingsInstance; // cached package settings (TavikSettings())
    bool canControl = true;  // takes driver inputs; a car without control holds its handbrake
    bool isGrounded = false; // every wheel touched the ground in the last physics step
    std::vector<ob::Ref<Tavik_WheelCollider>> allWheelColliders; // every adapter under the car, taken at wake
    int poweredWheels = 0;                                       // wheels with canPower, counted every physics step
    ob::Quaternion orgSteeringWheelRot = ob::Quat::Identity();   // the steering wheel's local rotation at wake
    bool externalController = false; // inputs are written by another component (AI, traffic, replay)
    ob::Ref<ob::Rigidbody> rigid;    // the car's body, taken at wake

    // ---- engine, steering limits and gearbox ----
    // authored (template and tuning)
    float brakeTorque = 2000.0f;               // brake torque at full pedal, N·m (each wheel's share applies)
    float highspeedsteerAngle = 5.0f;          // steering lock at and above highspeedsteerAngleAtspeed, degrees
    float highspeedsteerAngleAtspeed = 200.0f; // speed at which the lock has narrowed to that, km/h
    float antiRollFrontHorizontal = 1000.0f; // anti-roll stiffness across the front axle, N at a full travel difference
    float antiRollRearHorizontal = 1000.0f;  // anti-roll stiffness across the rear axle, N at a full travel difference
    float antiRollVertical = 0.0f;           // anti-roll stiffness along each side, N at a full travel difference
    float downForce = 25.0f;                 // down force per km/h, N
    float maxspeed = 240.0f;                 // top speed the gears are laid out for, km/h
    VehicleCurve engineTorqueCurve;          // torque (N·m) by engine rpm
    bool autoGenerateEngineRPMCurve = true;  // build the curve from the four values below
    float maxEngineTorque = 300.0f;          // peak torque, N·m
    float maxEngineTorqueAtRPM = 5500.0f;    // rpm of peak torque
    float minEngineRPM = 1000.0f;            // idle rpm
    float maxEngineRPM = 7000.0f;            // limit rpm
    float engineInertia = 0.15f;             // smoothing time of the rpm, seconds (0.02..0.4)
    float engineFriction = 0.15f;            // template value; the controller does not use it
    bool useRevLimiter = true;               // cut the throttle at the limit rpm
    bool useExhaustFlame = true;             // read by the exhaust effect; AI drivers clear it
    bool useSteeringLimiter = true;          // narrow the steering as the tyres slide (above 5 km/h)
    bool useCounterSteering = true;          // steer against a sliding tail (above 5 km/h)
    bool useSteeringSensitivity = false;     // smooth the steering input
    float counterSteeringFactor = 1.0f;      // strength of counter steering and of the steering limit, 0..1
    float steeringSensitivityFactor = 15.0f; // rate of the steering smoothing, per second
    bool useFuelConsumption = false;         // burn fuel with the rpm
    float fuelTankCapacity = 62.0f;          // tank size, litres
    float fuelConsumptionRate = 0.1f;        // litres per second at 10000 rpm
    bool useEngineHeat = false;              // simulate the engine's temperature
    float engineCoolingWaterThreshold = 60.0f; // temperature above which the water cools, degrees C
    float engineHeatRate = 1.0f;               // degrees C per second at 10000 rpm
    float engineCoolRate = 1.0f;               // degrees C per second of cooling
    int totalGears = 6;                        // forward gears (1..8 have ratios)
    float finalRatio = 3.23f;                  // final drive ratio
    float gearShiftingDelay = 0.35f;           // seconds a shift takes
    float gearShiftingThreshold = 0.75f;       // share of a gear's top speed from which it may shift up (0.25..1)
    float clutchInertia = 0.25f;               // clutch slip left at the end of a launch, 0..1
    float gearShiftUpRPM = 6500.0f;            // rpm the automatic gearbox shifts up at
    float gearShiftDownRPM = 3500.0f;          // rpm the automatic gearbox shifts down at
    // running
    float steerAngle = 40.0f;   // current steering lock, degrees; recomputed from speed each step
    float speed = 0.0f;         // body speed, km/h
    float resetTime = 0.0f;     // seconds spent lying on a side
    float engineRPM = 0.0f;     // current rpm (0..maxEngineRPM + 500)
    bool engineRunning = false; // engine state
    // The four torque-curve values the curve was last built from.
    float oldEngineTorque = 0.0f, oldMaxTorqueAtRPM = 0.0f, oldMinEngineRPM = 0.0f, oldMaxEngineRPM = 0.0f;
    float orgSteerAngle = 0.0f;      // the template's steering lock, degrees, taken at wake
    float oldSteeringInput = 0.0f;   // the driver's steering before the limiter, -1..1
    float steeringDifference = 0.0f; // the limiter's change of the steering this frame
    float fuelTank = 62.0f;          // fuel left, litres (0..fuelTankCapacity)
    float engineHeat = 15.0f;        // engine temperature, degrees C (15..120)
    std::vector<Gear> gears;         // built on the first physics step
    int currentGear = 0;             // index into gears (reverse uses gear 0)
    bool NGear = false;              // neutral held
    bool changingGear = false;       // a shift is under way
    int direction = 1;               // 1 forward, -1 reverse, 0 neutral
    bool canGoReverseNow = false;    // the automatic gearbox may engage reverse
    bool AiBrakeNow = false;         // set by the AI driver; blocks the switch into reverse
    float launched = 0.0f;           // how long the throttle has been held, 0..1 seconds
    bool semiAutomaticGear = false;  // set by the dashboard's gear lever

    // ---- sound ----
    // authored (template); sources sit under "All Audio Sources", made at wake
    AudioType audioType = AudioType::OneSource;     // engine layers: high; high and low; high, medium and low; none
    bool autoCreateEngineOffSounds = true;          // off-throttle layers reuse the on-throttle clips behind a low-pass
    std::shared_ptr<ob::AudioClip> engineStartClip; // played by the delayed start
    // On-throttle layers and idle, looping at the pitch-1 speed (a quarter of maxEngineRPM).
    std::shared_ptr<ob::AudioClip> engineClipHigh, engineClipMed, engineClipLow, engineClipIdle;
    // Off-throttle layers, used only without autoCreateEngineOffSounds.
    std::shared_ptr<ob::AudioClip> engineClipHighOff, engineClipMedOff, engineClipLowOff;
    float minEngineSoundPitch = 0.75f;                   // layer pitch at 0 rpm, 0..3
    float maxEngineSoundPitch = 1.75f;                   // layer pitch at maxEngineRPM, minEngineSoundPitch..3
    float minEngineSoundVolume = 0.05f;                  // template value; the controller does not use it
    float maxEngineSoundVolume = 0.85f;                  // 0..1, times the player's engine-sound setting at wake
    float idleEngineSoundVolume = 0.85f;                 // 0..1, times the player's engine-sound setting at wake
    ob::Vector3 engineSoundPosition{0.0f, 0.0f, 1.5f};   // engine layers and start sound, car space, metres
    ob::Vector3 gearSoundPosition{0.0f, -0.5f, 0.5f};    // gear-shift and reverse sounds, car space, metres
    ob::Vector3 turboSoundPosition{0.0f, 0.0f, 1.5f};    // car space, metres
    ob::Vector3 exhaustSoundPosition{0.0f, -0.5f, 2.0f}; // nitrous and blow-off sounds, car space, metres
    ob::Vector3 windSoundPosition{0.0f, 0.0f, 2.0f};     // car space, metres
    bool policeSounds = false;                           // the car has a siren
    bool isAmbulance = false;                            // the siren is an ambulance's
    // running
    ob::Ref<ob::AudioSource> engineStartSound;                                                 // the last start sound
    ob::Ref<ob::AudioSource> engineSoundHigh, engineSoundMed, engineSoundLow, engineSoundIdle; // on-throttle, idle
    ob::Ref<ob::AudioSource> gearShiftingSound;                                        // the last gear-shift sound
    ob::Ref<ob::AudioSource> engineSoundHighOff, engineSoundMedOff, engineSoundLowOff; // off-throttle layers
    ob::Ref<ob::AudioSource> reversingSound, windSound, brakeSound, PoliceSound;
    // The siren plays: the dashboard button toggles it, the AI police mode switches it on, a replay
    // writes it from the recording; damage past SirenSilencingDamage switches it off.
    bool PoliceSoundActive = false;
    ob::Ref<ob::AudioSource> NOSSound, turboSound, blowSound; // made at wake, again on demand when lost
    // The engine-layer sources that exist (high, medium, low, their off-throttle twins, idle).
    std::vector<ob::AudioSource*> EngineLayerSources() const;
    // Engine-layer sources that the audio system gave a voice and a gain above 0 in the last frame.
    int AudibleEngineLayerCount() const;

    // ---- inputs and lights (running) ----
    Tavik_Inputs inputs;                           // the record last read from the input layer
    float throttleInput = 0.0f;                    // 0..1
    float brakeInput = 0.0f;                       // 0..1
    float steerInput = 0.0f;                       // -1..1, positive to the right
    float manualSteerInput = 0.0f;                 // smoothed steering before the assists, -1..1
    float clutchInput = 0.0f;                      // 0 engaged, 1 open
    float handbrakeInput = 0.0f;                   // 0..1
    float boostInput = 0.0f;                       // 0..1; 0 unless nitrous can flow
    float fuelInput = 0.0f;                        // 1 while the engine runs and has fuel
    bool cutGas = false;                           // rev limiter active
    bool permanentGas = false;                     // full throttle (tyre-smoke preview of the customization screen)
    bool lowBeamHeadLightsOn = false;              // dipped headlights on
    bool highBeamHeadLightsOn = false;             // main beam on (while the key is held)
    IndicatorsOn indicatorsOn = IndicatorsOn::Off; // which indicators blink
    float indicatorTimer = 0.0f;                   // seconds 0..1, 0 while off; the lights' blink, also in replay

    // ---- damage part (what the car's own work reads) ----
    bool useDamage = true;                         // authored: the car dents and loses parts
    WheelDamage wheelDamage = WheelDamage::Visual; // rewritten every frame from the player's setting
    bool repairNow = false;                        // a repair is asked for
    bool repaired = true;                          // no damage since the last repair
    float allDamage = 0.0f;                        // accumulated damage, in impact units

    // Debris that came off this car, no duplicates, in the order registered (running).
    std::vector<ob::Ref<DetachedPartBase>> detachedParts;
    // The wheel-damage handler (running; see SetWheelDamageHandler).
    ob::Ref<ob::Component> wheelDamageHandler;

    // ---- assists ----
    // authored (template; the behaviour presets switch and clamp them)
    bool ABS = true, TCS = true, ESP = true, steeringHelper = true; // the assists switched on
    float minValSteeringHelper = 0.0f, maxValSteeringHelper = 1.0f; // bounds of the steer helper's strengths
    TractionHelperBeh TractionHelperBehaviurs;                      // presets under which the steer helper is off
    bool tractionHelper = true;                                     // lower front grip when steered against a slide
    bool angularDragHelper = false;                                 // raise the angular damping with speed
    // ABS: forward slip ratio at which a wheel's brake is let off; TCS: factor on the drive-torque cut;
    // ESP: axle sideways slip (sum of tan slip angles) at which it acts, and its share of brakeTorque.
    float ABSThreshold = 0.35f, TCSStrength = 1.0f, ESPThreshold = 0.5f, ESPStrength = 0.25f;
    float steerHelperLinearVelStrength = 0.1f, steerHelperAngularVelStrength = 0.1f; // steer helper strengths, 0..1
    float tractionHelperStrength = 0.1f, angularDragHelperStrength = 0.1f;           // helper strengths, 0..1
    // running
    // Steer helper and traction helper: last step's yaw (degrees), yaw rate of travel (degrees/s), body
    // slip angle (radians) and yaw rate (radians/s).
    float oldRotation = 0.0f, velocityAngle = 0.0f, angle = 0.0f, angularVelo = 0.0f;
    ob::Ref<ob::Transform> velocityDirection, steeringDirection; // steer helper markers, created on demand
    // The template's steer helper strengths, taken at wake.
    float StartTemp_steerHelperAngularVelStrength = 0.1f, StartTemp_steerHelperLinearVelStrength = 0.1f;
    bool ABSAct = false, TCSAct = false, ESPAct = false; // the assist acts this step
    bool ESPBroken = false;                  // a wheel came off; ESP stays out for the car's life (replays restore it)
    float frontSlip = 0.0f, rearSlip = 0.0f; // axle sideways slip, sum of tan slip angles, positive sliding right
    // What the ESP check (front, rear axle past the threshold) and counter steering (rear sliding) found.
    bool underSteering = false, overSteering = false, driftingNow = false;
    float driftAngle = 0.0f; // mean rear slip angle, radians, positive when sliding through a right turn

    // ---- boost and the rest ----
    // authored
    float NoSConsumption = 25.0f;          // nitrous used per second, in tank units
    bool useNOS = false, useTurbo = false; // the car carries nitrous, a turbo
    bool UpCarWhenSpawned = false;         // lift the car 0.9 m at wake
    // running
    float turboBoost = 0.0f;                 // 0..30
    float NoS = 100.0f;                      // nitrous left, 0..100
    float NoSRegenerateTime = 10.0f;         // seconds since nitrous was last used
    int ReplayDepth = 0;                     // above 0 while a replay drives the car
    ob::Vector3 ReplayVelocity{0.0f};        // the recorded velocity while a replay drives the car, m/s
    ob::Vector3 ReplayAngularVelocity{0.0f}; // the recorded angular velocity then, rad/s
    bool activeRecorderRide = false;         // the player drives this recorded car through the route panel
    // A replay drives the car (ReplayDepth above 0): it is frozen and takes no damage.
    bool ReplayActive() const { return ReplayDepth > 0; }
    // Changes to what a replay must scan again on the car (occupants and dummies that joined it).
    int ReplayVisualRevision = 0;
    // One more change for ReplayVisualRevision; an occupant or dummy that spawns into the car calls it.
    void RefreshReplayVisuals() { ++ReplayVisualRevision; }
    // The scene's occupant panel and the car's own seat data (a VechileDataRagDoll). The car cannot
    // name the occupant types, so it never looks them up: each sets its handle here when it wakes.
    ob::Ref<ob::Behaviour> ragcontr;
    ob::Ref<ob::Component> dataRag;
    // The recorder whose replay drives the car and may be interrupted by a contact (set by the replay
    // while it plays the car, else empty); a replayed car's contacts go to it and nowhere else.
    ob::Ref<Tavik_RecorderBase> recorderNpc;
    ob::Ref<Tavik_AICarControllerBase> carAi;      // waypoint and chase driver, set by that driver
    ob::Ref<Bovak_CarControllerBase> carAiTraffic; // traffic driver, set by that driver
    ob::Ref<Tavik_TruckTrailer> attachedTrailer;   // the trailer hooked to the car, set by the trailer
    ob::Ref<FlareManager> flareman;                // police light bar, found at wake (police cars)
    ob::Ref<DoorBusSystem> bussys;                 // bus doors, found at wake
    // Unhooks the hooked trailer (the trailer key); nothing without one.
    void DetachTrailer();
    bool absStart = true, tcsStart = true, espStart = true;    // ABS, TCS, ESP as the template had them
    std::vector<ob::Collider*> changedWheelCollisionColliders; // scratch list of RefreshWheelCollisionPairs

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
    // Counts the indicators' blink (0 while they are off, back to 0 after each second).
    void IndicatorTimer(float dt);
    void SteeringWheelModel();
    void CreateSounds();
    void ClampSoundValues();
    void EnsureBoostSources();
    void EngineSounds();
    void Siren();
    void WindAndBrakeSounds();
    float PoweredWheelRPMSum() const;
    float ForwardVelocity() const;
    ob::Routine ShiftRoutine(int gear);
    ob::Routine StartEngineDelayed();
    ob::Routine TavikPlayerSpawned();

    bool templateValid = true;
    ob::RoutineHandle shiftRoutine;
    ob::SignalConnection behaviorConnection;
};
