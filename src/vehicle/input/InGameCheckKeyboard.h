#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Routine.h"

// The keyboard watch of a gameplay scene in Keyboard mode: every 5 s of real time (also while
// paused) it falls back to touch controls when the keyboard is gone, and a new right-button press
// frees a locked mouse (unless the lock changed in the same frame, so the press that locked it over
// the camera drag area does not free it again). In any other mode it removes itself.
class InGameCheckKeyboard final : public ob::Behaviour {
    OB_COMPONENT(InGameCheckKeyboard)
    InGameCheckKeyboard() = default;

    void Awake() override;
    void OnEnable() override;
    void LateUpdate() override;

    bool rightMouseWasPressed = false;

    static constexpr float CheckSeconds = 5.0f;

private:
    ob::Routine CheckKeyboard();
};
