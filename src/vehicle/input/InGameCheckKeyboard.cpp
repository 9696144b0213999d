/*
 * Runs two watches that share the Keyboard mode test: a coroutine polls the connection at long
 * intervals, while LateUpdate follows the right button frame by frame. When the keyboard is gone,
 * the coroutine calls InputManager::ResetControls, which changes the mode, and that change in turn
 * ends the component.
 */
#include "vehicle/input/InGameCheckKeyboard.h"

#include "core/GameState.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/input/DevicePlatform.h"
#include "platform/input/Input.h"
#include "vehicle/input/InputManager.h"
#include "vehicle/input/UnifiedMouseCapture.h"

namespace {
bool KeyboardMode() { return GameState::Settings().Controls == Data::Control::Keyboard; }
} // namespace

void InGameCheckKeyboard::Awake() {
    if (!KeyboardMode()) {
        ob::Destroy(this);
    }
}

void InGameCheckKeyboard::OnEnable() {
    // The mode is tested here too, so starting no routine does not depend on the removal in Awake
    // having taken effect.
    if (KeyboardMode()) {
        StartRoutine(CheckKeyboard());
    }
}

ob::Routine InGameCheckKeyboard::CheckKeyboard() {
    while (true) {
        if (!InputManager::IsKeyboardConnected()) {
            InputManager::ResetControls();
        }
        // Testing after the reset matters: ResetControls sets the mode to Buttons, so the routine
        // ends in this pass and not 5 s later.
        if (!KeyboardMode()) {
            ob::Destroy(this);
            co_return;
        }
        co_await ob::WaitRealSeconds{CheckSeconds};
    }
}

void InGameCheckKeyboard::LateUpdate() {
    if (!KeyboardMode()) {
        return;
    }
    const bool pressed =
        ob::DevicePlatform::Current().IsAndroid()
            ? UnifiedMouseCapture::Instance()->GetMouseButton(UnifiedMouseCapture::MouseButtonLocation::Right)
            : ob::Input::GetMouseButton(1);
    // Only the change from up to down counts, so a button held for three frames acts in the first.
    // The state is stored before the lock is checked, so a press ignored there is not tried again
    // while held.
    const bool newPress = pressed && !rightMouseWasPressed;
    rightMouseWasPressed = pressed;
    if (newPress && GameState::Scene().MouseLocked &&
        InputManager::MouseLockChangedFrame != static_cast<int>(ob::Time::FrameCount())) {
        InputManager::LockMouse(false, false);
    }
}
