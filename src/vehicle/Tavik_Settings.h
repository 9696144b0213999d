#pragma once

#include "platform/core/Layers.h"
#include "platform/input/KeyCode.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class AudioClip;
class AudioMixerGroup;
class Prefab;
} // namespace ob

// The vehicle package's settings asset: controller choice, key and game-pad bindings, behaviour
// presets, driving defaults, sound clips and effect templates. One instance is shared by every car,
// wheel, camera, lamp and dashboard of the process; values written at run time (controller,
// behaviour, sensitivities, effect switches) last until the process ends and are never stored.
// The member defaults are those of a new record; the shipped values are the data file
// "vehicle/Tavik_Settings.json" under assets/.
class Tavik_Settings {
public:
    enum class ControllerType {
        Keyboard = 0,
        Mobile = 1,
        XBox360One = 2,
        PS4 = 3,
        LogitechSteeringWheel = 4,
        Custom = 5
    };
    enum class MobileController { TouchScreen = 0, Gyro = 1, SteeringWheel = 2, Joystick = 3 };
    enum class Units { KMH = 0, MPH = 1 };

    // One behaviour preset. Only the names "Simulator", "Racing", "Drift" and "Fun" mean anything to
    // the code; the friction values are the wheel curves the preset gives every wheel.
    struct BehaviorType {
        std::string behaviorName = "New Behavior";

        bool steeringHelper = true;
        bool tractionHelper = true;
        bool angularDragHelper = false;
        bool counterSteering = true;
        bool limitSteering = true;
        bool ABS = false;
        bool ESP = false;
        bool TCS = false;
        bool applyExternalWheelFrictions = false;
        bool applyRelativeTorque = false;

        // Steer angle at high speed (degrees) and the speeds (km/h) it applies between.
        float highSpeedSteerAngleMinimum = 20.0f;
        float highSpeedSteerAngleMaximum = 40.0f;
        float highSpeedSteerAngleAtspeedMinimum = 100.0f;
        float highSpeedSteerAngleAtspeedMaximum = 200.0f;
        float counterSteeringMinimum = 0.1f;
        float counterSteeringMaximum = 1.0f;
        float steerHelperAngularVelStrengthMinimum = 0.1f;
        float steerHelperAngularVelStrengthMaximum = 1.0f;
        float steerHelperLinearVelStrengthMinimum = 0.1f;
        float steerHelperLinearVelStrengthMaximum = 1.0f;
        float tractionHelperStrengthMinimum = 0.1f;
        float tractionHelperStrengthMaximum = 1.0f;
        float antiRollFrontHorizontalMinimum = 1000.0f;
        float antiRollRearHorizontalMinimum = 1000.0f;
        // Seconds.
        float gearShiftingDelayMaximum = 0.15f;
        float angularDrag = 0.1f;
        float angularDragHelperMinimum = 0.1f;
        float angularDragHelperMaximum = 1.0f;
        float forwardExtremumSlip = 0.4f;
        float forwardExtremumValue = 1.0f;
        float forwardAsymptoteSlip = 0.8f;
        float forwardAsymptoteValue = 0.5f;
        float sidewaysExtremumSlip = 0.2f;
        float sidewaysExtremumValue = 1.0f;
        float sidewaysAsymptoteSlip = 0.5f;
        float sidewaysAsymptoteValue = 0.75f;
    };

    // An effect template named by its resource path (a registered ob::Prefab), loaded on first use
    // because content may register templates after the settings were read.
    struct Template {
        std::string path;

        // Null for an empty path; null with a log line when nothing loads at the path.
        std::shared_ptr<ob::Prefab> Get() const;

    private:
        mutable std::shared_ptr<ob::Prefab> loaded;
    };

    using ClipSet = std::vector<std::shared_ptr<ob::AudioClip>>;

    static constexpr std::string_view ResourcePath = "Tavik Assets/Tavik_Settings";

    // The shared asset: loaded from resources "Tavik Assets/Tavik_Settings" on first use and kept;
    // null only when nothing of this type is registered there (every reader needs the asset).
    static std::shared_ptr<Tavik_Settings> Instance();
    // Forgets the cached asset, so that the next Instance() loads again (start-up and tests).
    static void ResetInstance();

    // A record from the settings data file's text. Absent fields keep the defaults of a new record;
    // a text that is not a JSON object, or a field of the wrong type or out of range, logs an error
    // naming the field and keeps the default. Clip names are looked up as ob::AudioClip resources.
    static std::shared_ptr<Tavik_Settings> FromJson(std::string_view text);

    // The preset at behaviorSelectedIndex while overrideBehavior is set, else null; also null, not a
    // fault, when the index lies outside behaviorTypes.
    const BehaviorType* selectedBehaviorType() const;

    // Behaviour selection.
    int controllerSelectedIndex = 0;
    int behaviorSelectedIndex = 0;
    bool overrideBehavior = true;
    std::vector<BehaviorType> behaviorTypes;

    // Frame rate and physics.
    bool overrideFPS = true;
    // Largest angular velocity of a car's body (rad/s).
    float maxAngularVelocity = 6.0f;
    int maxFPS = 60;
    bool lockAndUnlockCursor = true;

    // Controller.
    ControllerType controllerType = ControllerType::Keyboard;
    MobileController mobileController = MobileController::TouchScreen;
    float UIButtonSensitivity = 3.0f;
    float UIButtonGravity = 5.0f;
    float gyroSensitivity = 2.0f;

    // Axis names of the input configuration.
    std::string verticalInput = "Vertical";
    std::string horizontalInput = "Horizontal";
    std::string mouseXInput = "Mouse X";
    std::string mouseYInput = "Mouse Y";

    // Keyboard keys. The defaults share E and Q between the indicators and the time keys.
    ob::KeyCode handbrakeKB = ob::KeyCode::Space;
    ob::KeyCode startEngineKB = ob::KeyCode::I;
    ob::KeyCode lowBeamHeadlightsKB = ob::KeyCode::L;
    ob::KeyCode highBeamHeadlightsKB = ob::KeyCode::K;
    ob::KeyCode rightIndicatorKB = ob::KeyCode::E;
    ob::KeyCode leftIndicatorKB = ob::KeyCode::Q;
    ob::KeyCode hazardIndicatorKB = ob::KeyCode::Z;
    ob::KeyCode shiftGearUp = ob::KeyCode::LeftShift;
    ob::KeyCode shiftGearDown = ob::KeyCode::LeftControl;
    ob::KeyCode NGear = ob::KeyCode::N;
    ob::KeyCode boostKB = ob::KeyCode::F;
    ob::KeyCode slowMotionKB = ob::KeyCode::E;
    ob::KeyCode stopTimeKB = ob::KeyCode::Q;
    ob::KeyCode changeCameraKB = ob::KeyCode::C;
    ob::KeyCode recordKB = ob::KeyCode::R;
    ob::KeyCode playbackKB = ob::KeyCode::P;
    ob::KeyCode lookBackKB = ob::KeyCode::B;
    ob::KeyCode trailerAttachDetach = ob::KeyCode::T;

    // Game-pad button and axis names of the input configuration.
    std::string Xbox_verticalInput = "Xbox_Vertical";
    std::string Xbox_horizontalInput = "Xbox_Horizontal";
    std::string Xbox_triggerLeftInput = "Xbox_TriggerLeft";
    std::string Xbox_triggerRightInput = "Xbox_TriggerRight";
    std::string Xbox_mouseXInput = "Xbox_MouseX";
    std::string Xbox_mouseYInput = "Xbox_MouseY";
    std::string Xbox_handbrakeKB = "Xbox_B";
    std::string Xbox_startEngineKB = "Xbox_Y";
    std::string Xbox_lowBeamHeadlightsKB = "Xbox_LB";
    std::string Xbox_highBeamHeadlightsKB = "Xbox_RB";
    std::string Xbox_indicatorKB = "Xbox_DPadHorizontal";
    std::string Xbox_hazardIndicatorKB = "Xbox_DPadVertical";
    std::string Xbox_shiftGearUp = "Xbox_RB";
    std::string Xbox_shiftGearDown = "Xbox_LB";
    std::string Xbox_boostKB = "Xbox_A";
    std::string Xbox_changeCameraKB = "Xbox_Back";
    std::string Xbox_lookBackKB = "Xbox_ClickRight";
    std::string Xbox_trailerAttachDetach = "Xbox_ClickLeft";

    std::string PS4_verticalInput = "PS4_Vertical";
    std::string PS4_horizontalInput = "PS4_Horizontal";
    std::string PS4_triggerLeftInput = "PS4_TriggerLeft";
    std::string PS4_triggerRightInput = "PS4_TriggerRight";
    std::string PS4_mouseXInput = "PS4_MouseX";
    std::string PS4_mouseYInput = "PS4_MouseY";
    std::string PS4_handbrakeKB = "PS4_B";
    std::string PS4_startEngineKB = "PS4_Y";
    std::string PS4_lowBeamHeadlightsKB = "PS4_LB";
    std::string PS4_highBeamHeadlightsKB = "PS4_RB";
    std::string PS4_indicatorKB = "PS4_DPadHorizontal";
    std::string PS4_hazardIndicatorKB = "PS4_DPadVertical";
    std::string PS4_shiftGearUp = "PS4_RB";
    std::string PS4_shiftGearDown = "PS4_LB";
    std::string PS4_boostKB = "PS4_A";
    std::string PS4_changeCameraKB = "PS4_Back";
    std::string PS4_lookBackKB = "PS4_ClickRight";
    std::string PS4_trailerAttachDetach = "PS4_ClickLeft";

    // Driving defaults.
    bool useAutomaticGear = true;
    bool useAutomaticClutch = true;
    bool runEngineAtAwake = true;
    bool autoReverse = true;
    bool autoReset = true;
    Units units = Units::KMH;

    // Effects and templates.
    Template contactParticles;
    Template skidmarksManager;
    Template projector;
    ob::LayerMask projectorIgnoreLayer = ob::LayerMask::Nothing();
    bool useLightsAsVertexLights = true;
    bool useLightProjectorForLightingEffect = false;
    bool dontUseAnyParticleEffects = false;
    bool dontUseSkidmarks = false;
    // Name of the layer the vehicle camera treats as the car's own.
    std::string TavikLayer;
    bool useTelemetry = false;
    Template TavikTelemetry;

    // Sound. The mixer group is given by the sound code at run time; the data file does not name it.
    std::shared_ptr<ob::AudioMixerGroup> audioMixer;
    ClipSet gearShiftingClips;
    ClipSet crashClipsHigh;
    ClipSet crashClipsLow;
    std::shared_ptr<ob::AudioClip> reversingClip;
    std::shared_ptr<ob::AudioClip> windClip;
    ClipSet PoliceClips;
    ClipSet AmbulanceClips;
    std::shared_ptr<ob::AudioClip> brakeClip;
    std::shared_ptr<ob::AudioClip> indicatorClip;
    std::shared_ptr<ob::AudioClip> NOSClip;
    std::shared_ptr<ob::AudioClip> turboClip;
    ClipSet blowoutClip;
    ClipSet exhaustFlameClips;
    float maxGearShiftingSoundVolume = 0.25f;
    float maxCrashSoundVolume = 1.0f;
    float maxWindSoundVolume = 0.1f;
    float maxBrakeSoundVolume = 0.1f;

private:
    static std::shared_ptr<Tavik_Settings>& Cached();
};

// Registers the settings asset with ob::Resources at "Tavik Assets/Tavik_Settings", read from the
// built-in data file `assetPath`. A missing or unreadable file logs an error and yields a record
// with the defaults of a new asset, so the game runs on.
void RegisterTavikSettings(std::string_view assetPath = "vehicle/Tavik_Settings.json");
