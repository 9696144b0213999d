/*
 * Routes pointer events on a screen area to the player's vehicle camera or to the mouse lock,
 * depending on the controller type and, for the keyboard, on the lock state. An accepted drag sets
 * isPressing, and the end of the drag clears it.
 */
#include "vehicle/input/Tavik_MobileUIDrag.h"

#include "core/GameState.h"
#include "platform/ui/EventData.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/input/InputManager.h"

namespace {
Tavik_Settings::ControllerType Controller() {
    const std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    // Missing settings count as Keyboard.
    return settings != nullptr ? settings->controllerType : Tavik_Settings::ControllerType::Keyboard;
}
} // namespace

void Tavik_MobileUIDrag::OnDrag(ob::PointerEventData& eventData) {
    const Tavik_Settings::ControllerType controller = Controller();
    if (controller == Tavik_Settings::ControllerType::Keyboard) {
        if (eventData.button != ob::PointerButton::Left || GameState::Scene().MouseLocked) {
            return;
        }
    } else if (controller != Tavik_Settings::ControllerType::Mobile) {
        return;
    }
    // Set even when there is no camera to turn. Refused drags return above and leave the flag as
    // it was.
    isPressing = true;
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    if (Tavik_Camera* camera = manager != nullptr ? manager->activePlayerCamera.Get() : nullptr) {
        camera->OnDrag(eventData);
    }
}

void Tavik_MobileUIDrag::OnEndDrag(ob::PointerEventData&) { isPressing = false; }

void Tavik_MobileUIDrag::OnPointerDown(ob::PointerEventData& eventData) {
    if (eventData.button == ob::PointerButton::Right && Controller() == Tavik_Settings::ControllerType::Keyboard &&
        !GameState::Scene().MouseLocked) {
        // The cooldown applies, so a press too soon after the last accepted lock change does
        // nothing.
        InputManager::LockMouse(true, false);
    }
}
