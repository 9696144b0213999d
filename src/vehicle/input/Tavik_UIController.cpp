/*
 * Turns presses on one touch control into an input from 0 to 1. The pointer handlers and OnPress
 * only set the pressing flag; Update reads it and moves the input, by a ramp for a button or
 * straight from the slider's value. Awake has to run first, as it finds the button and slider.
 */
#include "vehicle/input/Tavik_UIController.h"

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Time.h"
#include "platform/ui/Button.h"
#include "platform/ui/Slider.h"
#include "vehicle/Tavik_Settings.h"

Tavik_Settings* Tavik_UIController::Settings() {
    if (TavikSettingsInstance == nullptr) {
        TavikSettingsInstance = Tavik_Settings::Instance();
    }
    return TavikSettingsInstance.get();
}

float Tavik_UIController::sensitivity() {
    const Tavik_Settings* settings = Settings();
    return settings != nullptr ? settings->UIButtonSensitivity : Tavik_Settings{}.UIButtonSensitivity;
}

float Tavik_UIController::gravity() {
    const Tavik_Settings* settings = Settings();
    return settings != nullptr ? settings->UIButtonGravity : Tavik_Settings{}.UIButtonGravity;
}

void Tavik_UIController::OnPointerDown(ob::PointerEventData&) { pressing = true; }
void Tavik_UIController::OnPointerUp(ob::PointerEventData&) { pressing = false; }
void Tavik_UIController::OnPress(bool isPressed) { pressing = isPressed; }

void Tavik_UIController::Awake() {
    button = GetGameObject()->GetComponent<ob::Button>();
    slider = GetGameObject()->GetComponent<ob::Slider>();
}

void Tavik_UIController::Update() {
    ob::Button* b = button.Get();
    ob::Slider* s = slider.Get();
    if (b != nullptr && !b->IsInteractable()) {
        pressing = false;
        input = 0.0f;
    }
    if (s != nullptr && !s->IsInteractable()) {
        pressing = false;
        input = 0.0f;
        s->SetValue(0.0f);
    }
    if (s != nullptr) {
        // Writing the input back sends the slider to 0 once it is released.
        input = pressing ? s->GetValue() : 0.0f;
        s->SetValue(input);
    } else {
        const float dt = ob::Time::DeltaTime();
        // At 3 a second, a frame of 0.02 s adds 0.06; the clamp below stops the ramp at both ends.
        input += pressing ? dt * sensitivity() : -dt * gravity();
    }
    input = ob::Mathf::Clamp01(input);
}

void Tavik_UIController::OnDisable() {
    // Without this, a control disabled while held would keep its last input.
    input = 0.0f;
    pressing = false;
}
