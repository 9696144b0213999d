#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"
#include "vehicle/Tavik_Core.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/input/Tavik_InputManager.h"

#include <memory>

namespace ob {
class GameObject;
}

class FreeCamManagerBase;
class Tavik_UIController;
class Tavik_UIJoystick;
class Tavik_UISteeringWheelController;

// The touch controls of the gameplay canvas: pedals, arrows, handbrake, nitrous, the steering
// wheel, the joystick and tilt. In Mobile mode it keeps the layout of the chosen touch layout up,
// reads the controls every frame and feeds the sum to the shared record the input layer copies
// while there is a player car.
class Tavik_MobileButtons final : public Tavik_Core {
    OB_COMPONENT(Tavik_MobileButtons)
    Tavik_MobileButtons() = default;

    // The cached instance, else the first in the loaded scenes; null without touch controls.
    static Tavik_MobileButtons* Instance();

    // Shows the controls when the controller is Mobile and the free camera allows them, else hides
    // them all. The free camera calls it when it opens, closes or toggles its controls.
    void ButtonsStateUpdate();
    // Shows or hides the controls for the controller type (nothing without a player car, or while
    // the free camera has taken the controls away).
    void CheckController();
    // Shows the pedals, arrows, handbrake and nitrous buttons, and the wheel or the joystick when
    // the touch layout uses them.
    void EnableButtons();
    // Hides every control.
    void DisableButtons();
    // The control's input; 0 for a missing control.
    static float GetInput(const Tavik_UIController* button);
    // Writes the controls into `inputs` while the scene has a player car.
    void FeedTavik();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void Update() override;

    std::shared_ptr<Tavik_Settings> TavikSettingsInstance;
    ob::Ref<Tavik_UIController> gasButton;
    ob::Ref<Tavik_UIController> gradualGasButton;
    ob::Ref<Tavik_UIController> brakeButton;
    ob::Ref<Tavik_UIController> leftButton;
    ob::Ref<Tavik_UIController> rightButton;
    ob::Ref<Tavik_UISteeringWheelController> steeringWheel;
    ob::Ref<Tavik_UIController> handbrakeButton;
    ob::Ref<Tavik_UIController> NOSButton;
    ob::Ref<Tavik_UIController> NOSButtonSteeringWheel;
    ob::Ref<ob::GameObject> gearButton;
    // The free camera; found in the scene when the controls start, if not set.
    ob::Ref<FreeCamManagerBase> manager;
    ob::Ref<Tavik_UIJoystick> joystick;
    Tavik_Inputs inputs;
    float throttleInput = 0.0f;
    float brakeInput = 0.0f;
    float leftInput = 0.0f;
    float rightInput = 0.0f;
    float steeringWheelInput = 0.0f;
    float handbrakeInput = 0.0f;
    float boostInput = 1.0f;
    float gyroInput = 0.0f;
    float joystickInput = 0.0f;
    float horizontalInput = 0.0f;
    float verticalInput = 0.0f;
    bool canUseNos = false;
    // The brake button's world position when the controls started.
    ob::Vector3 orgBrakeButtonPos{0.0f};

private:
    Tavik_Settings* Settings();
    bool IsMobile();
    // The free camera lets the touch controls show (true without a free camera).
    bool FreeCamAllowsButtons() const;
    // Shows and hides the controls of the touch layout, and moves the brake where it belongs.
    void KeepLayout(Tavik_Settings::MobileController layout);
    void ReadControls(bool layoutKept);

    // Connected while enabled (a copy made while disconnected holds stale ids it never uses).
    ob::SignalConnection controllerChanged;
    ob::SignalConnection vehicleChanged;
};
