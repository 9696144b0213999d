#include "environment/FreeCamManager.h"

#include "core/Data.h"
#include "core/GameState.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/input/InputManager.h"
#include "vehicle/input/Tavik_MobileButtons.h"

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
