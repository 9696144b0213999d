#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class Animation;
class GameObject;
class InputField;
class Text;
class Toggle;
} // namespace ob

class DataSettings;
class InGameMenu;
class Tavik_CarControllerV3;
class Tavik_GroundMaterials;

// The in-game tuning panel, on the gameplay scene's "GameController": engine force, top speed, brake
// force, front and rear ride height and driven axles of the player's car (registered by its
// DataSettings). Values apply to the live car at once, are stored per car id and, once saved in this
// scene, come back when a car of that id wakes again (a respawn). It also owns the game's short
// notice (Message), which other panels use to tell the player something.
class CarSettingsManager final : public ob::Behaviour {
    OB_COMPONENT(CarSettingsManager)

    // Panel ranges.
    static constexpr int MinMotorForce = 100, MaxMotorForce = 2000;    // N·m
    static constexpr int MinTopSpeed = 1, MaxTopSpeed = 400;           // km/h
    static constexpr int MinBrakeForce = 100, MaxBrakeForce = 6000;    // N·m
    static constexpr float MinSuspension = 0.0f, MaxSuspension = 6.0f; // panel scale
    static constexpr float NeutralSuspension = 2.5f;                   // panel value of centre 0
    static constexpr float SuspensionScale = 12.8f;                    // panel units per metre of centre
    static constexpr float SuspensionTransitionSeconds = 1.0f;         // game time
    // The notice's clip.
    static constexpr const char* NoticeClip = "AutomaticOn 1";
    // Stored int: 1 once the arcade hint was shown.
    static constexpr const char* HelperArkadaKey = "HelperArkada";
    // The error of an id-less car.
    static constexpr const char* StableIdRequired = "A stable vehicle ID is required.";

    // ---- references ----
    ob::Ref<Tavik_CarControllerV3> nowCar; // the current player car
    ob::Ref<DataSettings> nowCarSettings;  // its factory values
    ob::Ref<InGameMenu> menuManager;       // the in-game menu (its noRearAndNoFront); may be missing
    // ---- the values shown and applied ----
    int NowMotorForce = 300;         // N·m, 100..2000
    int NowMaxSpeed = 240;           // km/h, 1..400
    int NowBrakeForce = 2000;        // N·m, 100..6000
    float NowFrontSuspension = 2.5f; // panel scale (0..6 or the car's own range)
    float NowBackSuspension = 2.5f;  // panel scale
    bool Rear = true;                // rear axle driven
    bool Front = false;              // front axle driven
    // ---- widgets (authored in the scene) ----
    ob::Ref<ob::Text> tipMotor, tipMaxSpeed, tipBrakingForce, tipSuspensionFront, tipSuspensionBack; // range hints
    ob::Ref<ob::InputField> supsensionFront, supsensionBack, forceMotorText, maxSpeedText, forceBrakeText;
    ob::Ref<ob::GameObject> MassageObj;          // the notice
    ob::Ref<ob::Animation> AnimationMassage;     // its animation, with the clip NoticeClip
    ob::Ref<ob::Text> MessageText;               // its text
    ob::Ref<ob::Toggle> FrontToggle, BackToggle; // axle toggles
    // ---- one-time limit notices (shown once per panel life; the suspension pair serves both axles) ----
    bool MaxNumberWheel = false, MinNumberWheel = false, MinMotor = false, MaxMotor = false, MaxSpeed = false,
         MinSpeed = false, MaxBrake = false, MinBrake = false;
    // ---- running ----
    ob::RoutineHandle backCorutine, frontCorutine; // the running suspension transitions
    // The shared ground table whose entries' forward stiffness the engine force raises (every car on
    // the map reads it); taken from Tavik_GroundMaterials when the panel wakes if not set.
    std::shared_ptr<Tavik_GroundMaterials> groundMaterials;
    // The standard forward stiffness of each ground entry, by index (content of the scene).
    std::vector<float> ListStandartForward;

    // ---- notice ----
    // Shows the notice with the text of the language setting ("RU": messageRU) and plays its clip in
    // real time from the start, so it also runs while time is stopped.
    void Message(const std::string& messageRU, const std::string& messageEN);
    // Hides the notice and rewinds its clip.
    void ExitMassage();

    // ---- panel handlers ----
    void OpenMenu();
    void MotorChange(const std::string& text);
    void maxSpeed(const std::string& text);
    void brakeForce(const std::string& text);
    void FrontChange(const std::string& text);
    void BackChange(const std::string& text);
    void PressFrontToggle(bool value);
    void PressRearToggle(bool value);
    // Set the toggle without its handler, the axle, and the menu's noRearAndNoFront.
    void FrontToggleFromScript(bool value);
    void RearToggleFromScript(bool value);
    // Stores and applies the values (the panel closes). Refuses a car without an id.
    void SaveValues();
    // Stores the axles and applies the drive type at once.
    void FastApplyRide();
    void ResetRideWheel();
    void ResetRideAndValues();
    void ResetWheels();
    void SetStandartGrounds();
    void ForwardSetDefualt();
    void ResetHaveCars();
    bool CheckHaveCarOnData() const;
    void ChangeHaveCarOnData(bool value);

    // ---- steps ----
    void GetValues();
    void UpdateAllText();
    void ApplyNowValues();
    void ApplyWheels();
    void SetGroundValues();
    void ChangeRatioFactor();
    // The gear ratio factor of a force changed from o to m: 1..3 when raised, m / o when lowered;
    // exactly 1 when unchanged, also for a factory force of 2000 or more.
    static float GetScaleFactor(float originalValue, float modifiedValue);

    // The selected behaviour preset of the vehicle package is "Drift" (none selected: not Drift).
    static bool DriftSelected();
    // The whole-number reading of a number field: empty, unreadable or out-of-int text gives 0.
    static int ParseWholeNumber(std::string_view text);
    // A suspension field's reading with "." or "," as separator; none for text that is no finite number.
    static std::optional<float> ParseSuspension(std::string_view text);
    // The stored key of `word` for the current car: the word followed directly by its id.
    std::string Key(std::string_view word) const;

    // The panel wake: ground entries back to standard, the session emptied.
    void Awake() override;

private:
    bool Russian() const;
    void SuspensionChange(const std::string& text, bool front);
    void ApplyDriveType();
    ob::Routine SuspensionTransition(bool front, float start, float end);
};
