/*
 * Reads the touch controls and sums them into the record that the input layer copies in Mobile
 * mode. Each Update in that mode fits the shown controls to the chosen layout, reads them into the
 * member fields, then feeds those into `inputs` if there is a player car. The free camera can
 * suspend the layout step, but reading and feeding go on. The controls are shown or hidden as a
 * group outside Update: at Start, on a controller or vehicle signal, or through
 * ButtonsStateUpdate.
 */
#include "vehicle/input/Tavik_MobileButtons.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "vehicle/FreeCamManagerBase.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/input/Tavik_UIController.h"
#include "vehicle/input/Tavik_UIJoystick.h"
#include "vehicle/input/Tavik_UISteeringWheelController.h"

namespace {

ob::Ref<Tavik_MobileButtons>& Cached() {
    static ob::Ref<Tavik_MobileButtons> instance;
    return instance;
}

// Passes null through, so an unassigned control can go into Show and Shown without a check at the
// call.
ob::GameObject* ObjectOf(const ob::Component* component) {
    return component != nullptr ? component->GetGameObject() : nullptr;
}

// Changes the object only when its state differs, so that controls keep their state otherwise.
void Show(ob::GameObject* object, bool shown) {
    if (object != nullptr && object->ActiveSelf() != shown) {
        object->SetActive(shown);
    }
}

void Show(const ob::Component* component, bool shown) { Show(ObjectOf(component), shown); }

bool Shown(const ob::Component* component) {
    const ob::GameObject* object = ObjectOf(component);
    return object != nullptr && object->ActiveSelf();
}

Tavik_CarControllerV3* PlayerCar() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    return manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
}

} // namespace

Tavik_MobileButtons* Tavik_MobileButtons::Instance() {
    if (Tavik_MobileButtons* cached = Cached().Get()) {
        return cached;
    }
    // A failed search is not remembered, so each call without touch controls searches again.
    Cached() = ob::FindObjectOfType<Tavik_MobileButtons>();
    return Cached().Get();
}

Tavik_Settings* Tavik_MobileButtons::Settings() {
    if (TavikSettingsInstance == nullptr) {
        TavikSettingsInstance = Tavik_Settings::Instance();
    }
    return TavikSettingsInstance.get();
}

bool Tavik_MobileButtons::IsMobile() {
    const Tavik_Settings* settings = Settings();
    return settings != nullptr && settings->controllerType == Tavik_Settings::ControllerType::Mobile;
}

// Asks only MobileButtons, whether or not the free camera's Enable is set; CheckController looks
// at both.
bool Tavik_MobileButtons::FreeCamAllowsButtons() const {
    const FreeCamManagerBase* freeCam = manager.Get();
    return freeCam == nullptr || freeCam->MobileButtons;
}

float Tavik_MobileButtons::GetInput(const Tavik_UIController* button) {
    return button != nullptr ? button->input : 0.0f;
}

void Tavik_MobileButtons::Awake() {
    if (!Cached()) {
        Cached() = this;
    }
}

void Tavik_MobileButtons::OnEnable() {
    // The handlers hold a reference instead of `this`, and do nothing when it no longer yields a
    // component.
    ob::Ref<Tavik_MobileButtons> self(this);
    auto check = [self] {
        if (Tavik_MobileButtons* buttons = self.Get()) {
            buttons->CheckController();
        }
    };
    controllerChanged = Tavik_SceneManager::OnControllerChanged().Connect(check);
    vehicleChanged = Tavik_SceneManager::OnVehicleChanged().Connect(check);
}

void Tavik_MobileButtons::OnDisable() {
    Tavik_SceneManager::OnControllerChanged().Disconnect(controllerChanged);
    Tavik_SceneManager::OnVehicleChanged().Disconnect(vehicleChanged);
}

void Tavik_MobileButtons::Start() {
    // Must be stored before the Gyro layout moves the brake, since KeepLayout returns the button
    // to this place.
    if (const ob::GameObject* brake = ObjectOf(brakeButton.Get())) {
        orgBrakeButtonPos = brake->GetTransform()->GetPosition();
    }
    if (!manager) {
        manager = ob::FindObjectOfType<FreeCamManagerBase>(true);
    }
    // Sets the first state without waiting for a signal. It follows the search because
    // CheckController asks the free camera.
    CheckController();
}

// Unlike CheckController, this also acts without a player car, and it hides the controls when the
// free camera disallows them instead of leaving them as they are.
void Tavik_MobileButtons::ButtonsStateUpdate() {
    if (IsMobile() && FreeCamAllowsButtons()) {
        EnableButtons();
    } else {
        DisableButtons();
    }
}

void Tavik_MobileButtons::CheckController() {
    if (PlayerCar() == nullptr) {
        return;
    }
    if (const FreeCamManagerBase* freeCam = manager.Get();
        freeCam != nullptr && freeCam->Enable && !freeCam->MobileButtons) {
        return;
    }
    if (IsMobile()) {
        EnableButtons();
    } else {
        DisableButtons();
    }
}

void Tavik_MobileButtons::EnableButtons() {
    Show(gasButton.Get(), true);
    Show(leftButton.Get(), true);
    Show(rightButton.Get(), true);
    Show(brakeButton.Get(), true);
    Show(handbrakeButton.Get(), true);
    Show(NOSButton.Get(), true);
    Show(NOSButtonSteeringWheel.Get(), true);
    const Tavik_Settings* settings = Settings();
    // Missing settings count as TouchScreen, which shows neither wheel nor joystick.
    const auto layout =
        settings != nullptr ? settings->mobileController : Tavik_Settings::MobileController::TouchScreen;
    Show(steeringWheel.Get(), layout == Tavik_Settings::MobileController::SteeringWheel);
    Show(joystick.Get(), layout == Tavik_Settings::MobileController::Joystick);
}

void Tavik_MobileButtons::DisableButtons() {
    Show(gasButton.Get(), false);
    Show(gradualGasButton.Get(), false);
    Show(leftButton.Get(), false);
    Show(rightButton.Get(), false);
    Show(brakeButton.Get(), false);
    Show(steeringWheel.Get(), false);
    Show(handbrakeButton.Get(), false);
    Show(NOSButton.Get(), false);
    Show(NOSButtonSteeringWheel.Get(), false);
    Show(gearButton.Get(), false);
    Show(joystick.Get(), false);
}

// The caller must have made sure that settings exist, as Update does through IsMobile; Settings()
// is dereferenced here without a null check.
void Tavik_MobileButtons::KeepLayout(Tavik_Settings::MobileController layout) {
    using Layout = Tavik_Settings::MobileController;
    ob::GameObject* brake = ObjectOf(brakeButton.Get());
    auto brakeTo = [brake](const ob::Vector3& position) {
        if (brake != nullptr) {
            brake->GetTransform()->SetPosition(position);
        }
    };
    // A control coming back means the layout changed back: the brake returns to its own place.
    auto showAndRestoreBrake = [&](const ob::Component* control) {
        // Acts only on the change from hidden to shown. When Gyro gives way to Joystick, the first
        // frame shows the stick and moves the brake back; later frames find it shown and leave the
        // brake alone.
        if (control != nullptr && !Shown(control)) {
            Show(control, true);
            brakeTo(orgBrakeButtonPos);
        }
    };

    if (layout == Layout::Gyro) {
        const float target = ob::Input::Acceleration().x * Settings()->gyroSensitivity;
        // Closes a share of the remaining gap each frame: at 0.02 s the share is 0.02 * 5 = 0.1,
        // so from 0 towards 0.5 the value becomes 0.05. The clamp keeps a frame longer than 0.2 s
        // from overshooting the target.
        gyroInput = ob::Mathf::Lerp(gyroInput, target, ob::Mathf::Clamp01(ob::Time::DeltaTime() * 5.0f));
    } else {
        // Zeroed at once, since FeedTavik adds gyroInput to the steering in every layout.
        gyroInput = 0.0f;
    }

    if (layout == Layout::SteeringWheel) {
        showAndRestoreBrake(steeringWheel.Get());
        // canUseNos comes from an earlier frame, because FeedTavik sets it after the layout step;
        // it starts false.
        Show(NOSButton.Get(), false);
        Show(NOSButtonSteeringWheel.Get(), canUseNos);
    } else {
        Show(steeringWheel.Get(), false);
        Show(NOSButton.Get(), canUseNos);
    }

    if (layout == Layout::Joystick) {
        showAndRestoreBrake(joystick.Get());
    } else {
        Show(joystick.Get(), false);
    }

    if (layout == Layout::TouchScreen) {
        showAndRestoreBrake(leftButton.Get());
        Show(rightButton.Get(), true);
    } else {
        Show(leftButton.Get(), false);
        Show(rightButton.Get(), false);
    }

    // With the arrows hidden above, the brake takes the left arrow's place; the hidden object
    // still supplies its position.
    if (layout == Layout::Gyro) {
        if (const ob::GameObject* left = ObjectOf(leftButton.Get())) {
            brakeTo(left->GetTransform()->GetPosition());
        }
    }
}

void Tavik_MobileButtons::ReadControls(bool layoutKept) {
    // The sum is not limited, so 0.7 and 0.5 give 1.2, while the boost sum below is clamped to 1.
    throttleInput = GetInput(gasButton.Get()) + GetInput(gradualGasButton.Get());
    brakeInput = GetInput(brakeButton.Get());
    leftInput = GetInput(leftButton.Get());
    rightInput = GetInput(rightButton.Get());
    handbrakeInput = GetInput(handbrakeButton.Get());
    boostInput = ob::Mathf::Clamp01(GetInput(NOSButton.Get()) + GetInput(NOSButtonSteeringWheel.Get()));

    const Tavik_UISteeringWheelController* wheel = steeringWheel.Get();
    // While the layout is kept, a wheel hidden by itself or through a parent does not steer,
    // whatever input it still holds. With the layout step suspended, visibility is not asked. The
    // joystick follows the same rule.
    const bool wheelCounts = wheel != nullptr && (!layoutKept || wheel->GetGameObject()->ActiveInHierarchy());
    steeringWheelInput = wheelCounts ? wheel->input : 0.0f;
    const Tavik_UIJoystick* stick = joystick.Get();
    const bool stickCounts = stick != nullptr && (!layoutKept || stick->GetGameObject()->ActiveInHierarchy());
    joystickInput = stickCounts ? stick->inputHorizontal() : 0.0f;
}

void Tavik_MobileButtons::Update() {
    if (!IsMobile()) {
        return;
    }
    const bool layoutKept = FreeCamAllowsButtons();
    if (layoutKept) {
        KeepLayout(Settings()->mobileController);
    }
    ReadControls(layoutKept);
    FeedTavik();
}

// Without a car it returns before writing, so `inputs` and canUseNos keep their last values.
void Tavik_MobileButtons::FeedTavik() {
    const Tavik_CarControllerV3* car = PlayerCar();
    if (car == nullptr) {
        return;
    }
    canUseNos = car->useNOS;
    inputs.throttleInput = throttleInput;
    inputs.brakeInput = brakeInput;
    // Both arrows held, with nothing else, give 1 - 1 = 0.
    inputs.steerInput = rightInput - leftInput + steeringWheelInput + gyroInput + joystickInput;
    inputs.handbrakeInput = handbrakeInput;
    inputs.boostInput = boostInput;
}
