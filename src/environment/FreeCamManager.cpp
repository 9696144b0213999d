#include "environment/FreeCamManager.h"

#include "core/Data.h"
#include "core/GameState.h"
#include "platform/core/GameObject.h"
#include "platform/core/Ray.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/ui/UISystem.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/input/InputManager.h"
#include "vehicle/input/Tavik_MobileButtons.h"
#include "vehicle/input/Tavik_MobileUIDrag.h"

namespace {
void RefreshTouchButtons() {
    if (Tavik_MobileButtons* buttons = Tavik_MobileButtons::Instance()) {
        buttons->ButtonsStateUpdate();
    }
}
} // namespace

void FreeCamManager::EnableFreeCam() {
    Enable = true;
    RefreshTouchButtons();
    if (Tavik_Camera* camera = Tavik_Camera::Active()) {
        camera->cameraSwitchCount = IndexCameraWhenEnter;
    }
    // The free camera's panels need the pointer that a captured mouse hides, and entering must not
    // wait out the capture's cooldown.
    if (GameState::Settings().Controls == Data::Control::Keyboard && GameState::Scene().MouseLocked) {
        InputManager::LockMouse(false, true);
    }
}

void FreeCamManager::DisableFreeCam() {
    Enable = false;
    RefreshTouchButtons();
}

void FreeCamManager::Update() { HandleTouchInput(); }

void FreeCamManager::HandleTouchInput() {
    if (!CarRagdollSelect) {
        mousePressed = false;
        return;
    }
    // A press on the interface (the occupant panel's own buttons) is no tap on the world behind it.
    // The vehicle camera's drag area lies behind every control over the whole screen and stands for
    // the world: a tap through it is a tap on the world (a drag turns the camera and picks nothing).
    // The interface is asked at the point pressed, not through its pointers: a lifted finger's
    // pointer is gone by the frame that reports the lift.
    ob::UISystem* ui = ob::UISystem::Find();
    auto overInterface = [ui, this](const ob::Vector2& at) {
        if (ui == nullptr) {
            return false;
        }
        ui->RaycastAll(at, interfaceHits);
        const ob::GameObject* over = interfaceHits.empty() ? nullptr : interfaceHits.front().gameObject.Get();
        return over != nullptr && over->GetComponent<Tavik_MobileUIDrag>() == nullptr;
    };
    for (const ob::Touch& touch : ob::Input::Touches()) {
        // The mouse's own touch is handled as a click below.
        if (!touch.emulated && touch.phase == ob::TouchPhase::Ended &&
            glm::length(touch.position - touch.rawPosition) <= TapSlop && !overInterface(touch.rawPosition)) {
            SelectCarAt(touch.position);
        }
    }
    const ob::Vector2 mouse(ob::Input::MousePosition());
    if (ob::Input::GetMouseButtonDown(0)) {
        mousePressed = !overInterface(mouse);
        mousePressedAt = mouse;
    }
    if (ob::Input::GetMouseButtonUp(0) && mousePressed) {
        mousePressed = false;
        if (glm::length(mouse - mousePressedAt) <= TapSlop) {
            SelectCarAt(mouse);
        }
    }
}

bool FreeCamManager::SelectCarAt(const ob::Vector2& screen) {
    ob::Camera* camera = hitCamera ? hitCamera.Get() : ob::Camera::GetMain();
    if (camera == nullptr || !CarRagdollTap) {
        return false;
    }
    const ob::Ray ray = camera->ScreenPointToRay(screen);
    ob::RaycastHit hit;
    // Trigger volumes (no-reset zones, water) would hide the car inside them.
    const ob::LayerMask mask{ob::DefaultRaycastLayers.value & ~ignoreMask.value};
    if (!ob::Physics::Raycast(ray.origin, ray.direction, hit, CarSelectRayLength, mask,
                              ob::QueryTriggerInteraction::Ignore) ||
        !hit.collider) {
        return false;
    }
    return CarRagdollTap(*hit.collider->GetTransform()->GetRoot()->GetGameObject());
}
