/*
 * Turns drags around the wheel image into a steering input from -1 to 1. The event handlers only
 * record the touch; Update adds the change in the touch's angle to the wheel's angle, or winds the
 * wheel back once released, then rotates the image and sets the input. Set-up waits for the first
 * Update in which the settings choose this layout, and a later change of layout hides the wheel.
 */
#include "vehicle/input/Tavik_UISteeringWheelController.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/EventTrigger.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "vehicle/Tavik_Settings.h"

#include <cmath>

namespace {

// Screen up and a direction; 0 when the direction is too short to have one.
float UnsignedAngle(ob::Vector2 from, ob::Vector2 to) {
    const float denominator = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
    if (denominator < 1e-15f) {
        return 0.0f;
    }
    // Rounding can push the cosine just past 1, where acos gives NaN. The result is 0 .. 180 and
    // does not tell left from right.
    const float cosine = std::clamp(glm::dot(from, to) / denominator, -1.0f, 1.0f);
    return glm::degrees(std::acos(cosine));
}

// Two decimals, halves to even: the rounding the dashboard's steering readout was tuned with.
float RoundToHundredths(float value) {
    // 0.125 becomes 12.5, then 12, and returns 0.12; 0.375 becomes 37.5, then 38, and returns
    // 0.38.
    const double scaled = static_cast<double>(value) * 100.0;
    return static_cast<float>(std::nearbyint(scaled) / 100.0);
}

} // namespace

Tavik_Settings* Tavik_UISteeringWheelController::Settings() {
    if (TavikSettingsInstance == nullptr) {
        TavikSettingsInstance = Tavik_Settings::Instance();
    }
    return TavikSettingsInstance.get();
}

void Tavik_UISteeringWheelController::Awake() {
    if (!steeringWheelTexture) {
        steeringWheelTexture = GetGameObject()->GetComponent<ob::Image>();
    }
}

ob::Vector2 Tavik_UISteeringWheelController::RectCenter() const {
    // Not checked here: callers make sure that steeringWheelRect is set.
    const ob::RectTransform* rect = steeringWheelRect.Get();
    const ob::Vector3 p = rect->GetTransform()->GetPosition();
    return {p.x, p.y};
}

float Tavik_UISteeringWheelController::AngleFromUp(ob::Vector2 touch) const {
    return UnsignedAngle({0.0f, 1.0f}, touch - steeringWheelCenter);
}

// Update calls this each frame until steeringWheelRect is set, then stops, which keeps the
// listeners from being added again every frame.
void Tavik_UISteeringWheelController::SetUp() {
    ob::Image* image = steeringWheelTexture.Get();
    if (image == nullptr) {
        return;
    }
    ob::GameObject* wheel = image->GetGameObject();
    steeringWheelGameObject = wheel;
    steeringWheelRect = ob::RectTransform::Find(wheel);
    steeringWheelCanvasGroup = wheel->GetComponent<ob::CanvasGroup>();
    if (!steeringWheelRect) {
        return;
    }
    steeringWheelCenter = RectCenter();
    ob::EventTrigger* trigger = wheel->GetComponent<ob::EventTrigger>();
    if (trigger == nullptr) {
        trigger = wheel->AddComponent<ob::EventTrigger>();
    }
    eventTrigger = trigger;
    // The listeners look the controller up at each event and do nothing when the reference is
    // empty.
    ob::Ref<Tavik_UISteeringWheelController> self(this);
    auto forward = [self](void (Tavik_UISteeringWheelController::*handler)(const ob::PointerEventData&)) {
        return [self, handler](ob::PointerEventData& data) {
            if (Tavik_UISteeringWheelController* wheel = self.Get()) {
                (wheel->*handler)(data);
            }
        };
    };
    trigger->AddListener(ob::EventTriggerType::PointerDown, forward(&Tavik_UISteeringWheelController::OnPointerDown));
    trigger->AddListener(ob::EventTriggerType::Drag, forward(&Tavik_UISteeringWheelController::OnDrag));
    trigger->AddListener(ob::EventTriggerType::EndDrag, forward(&Tavik_UISteeringWheelController::OnEndDrag));
}

void Tavik_UISteeringWheelController::OnPointerDown(const ob::PointerEventData& eventData) {
    steeringWheelPressed = true;
    // The window may have changed size since set-up; the wheel turns about where it is drawn now.
    if (steeringWheelRect) {
        steeringWheelCenter = RectCenter();
    }
    steeringWheelTouchPos = eventData.position;
    // Starting from the touch's own angle makes the first change 0, so the wheel does not jump to
    // the finger.
    steeringWheelTempAngle = AngleFromUp(steeringWheelTouchPos);
}

void Tavik_UISteeringWheelController::OnDrag(const ob::PointerEventData& eventData) {
    steeringWheelTouchPos = eventData.position;
}

void Tavik_UISteeringWheelController::OnEndDrag(const ob::PointerEventData&) { steeringWheelPressed = false; }

void Tavik_UISteeringWheelController::HideWheel() {
    // steeringWheelGameObject is filled by SetUp, so before that there is nothing to hide.
    if (ob::GameObject* wheel = steeringWheelGameObject.Get(); wheel != nullptr && wheel->ActiveSelf()) {
        wheel->SetActive(false);
    }
}

void Tavik_UISteeringWheelController::Update() {
    const Tavik_Settings* settings = Settings();
    if (settings == nullptr || settings->mobileController != Tavik_Settings::MobileController::SteeringWheel) {
        HideWheel();
        return;
    }
    if (!steeringWheelRect) {
        SetUp();
    }
    if (!steeringWheelRect || !steeringWheelCanvasGroup) {
        HideWheel();
        return;
    }

    if (steeringWheelPressed) {
        steeringWheelNewAngle = AngleFromUp(steeringWheelTouchPos);
        const ob::Vector2 offset = steeringWheelTouchPos - steeringWheelCenter;
        if (glm::length(offset) > steeringWheelCenterDeadZoneRadius) {
            const float change = steeringWheelNewAngle - steeringWheelTempAngle;
            // A clockwise move raises the angle from up on the right of the centre and lowers it
            // on the left, hence the two signs. Going from 30 to 50 on the right adds 20, and from
            // 50 to 30 on the left also adds 20.
            steeringWheelAngle += steeringWheelTouchPos.x > steeringWheelCenter.x ? change : -change;
        }
        steeringWheelAngle =
            std::clamp(steeringWheelAngle, -steeringWheelMaximumsteerAngle, steeringWheelMaximumsteerAngle);
        // Also updated inside the dead zone, so that leaving it causes no jump.
        steeringWheelTempAngle = steeringWheelNewAngle;
    } else if (!ob::Mathf::Approximately(steeringWheelAngle, 0.0f)) {
        // At the default of 20 the wheel returns by 2000 degrees a second, 40 in a frame of 0.02
        // s, and snaps to 0 from below 20 degrees.
        if (steeringWheelResetPosSpeed > std::fabs(steeringWheelAngle)) {
            steeringWheelAngle = 0.0f;
        } else {
            const float step = steeringWheelResetPosSpeed * 100.0f * ob::Time::DeltaTime();
            steeringWheelAngle = ob::Mathf::MoveTowards(steeringWheelAngle, 0.0f, step);
        }
    }

    steeringWheelRect->GetTransform()->SetLocalEulerAngles({0.0f, 0.0f, -steeringWheelAngle});
    // An angle of 100 out of 270 gives 0.37. The largest angle must not be 0.
    input = RoundToHundredths(steeringWheelAngle / steeringWheelMaximumsteerAngle);
}

void Tavik_UISteeringWheelController::OnDisable() {
    // The angle itself is kept, so a wheel enabled again winds back from where it was.
    steeringWheelPressed = false;
    input = 0.0f;
}
