/*
 * Turns pointer press and release into camera flags that keep their state between the two events;
 * without a manager both are ignored.
 */
#include "menus/ButtonUpDown.h"

#include "environment/FreeCamManager.h"

void ButtonUpDown::OnPointerDown(ob::PointerEventData&) { Hold(true); }

void ButtonUpDown::OnPointerUp(ob::PointerEventData&) { Hold(false); }

void ButtonUpDown::Hold(bool pressed) {
    FreeCamManager* freeCamera = manager.Get();
    if (freeCamera == nullptr) {
        return;
    }
    if (Up) {
        freeCamera->UpPress = pressed;
    }
    if (Down) {
        freeCamera->DownPress = pressed;
    }
}
