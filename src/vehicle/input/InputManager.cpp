/*
 * Decides whether a keyboard can be used, and switches the mouse lock and the fallback to touch
 * controls. The keyboard question tries the session flag and the answers stored in Prefs before it
 * asks the device about its keyboards. LockMouse hides the platform difference and records the
 * result in the scene state and in MouseLockChangedFrame, which InGameCheckKeyboard compares with
 * the current frame.
 */
#include "vehicle/input/InputManager.h"

#include "core/GameState.h"
#include "platform/core/Prefs.h"
#include "platform/core/Time.h"
#include "platform/input/DevicePlatform.h"
#include "platform/input/Input.h"
#include "vehicle/Tavik.h"
#include "vehicle/input/EmulatorDetectionManager.h"
#include "vehicle/input/UnifiedMouseCapture.h"

#include <algorithm>
#include <cctype>
#include <string>

bool InputManager::IsKeyboardConnected() {
    ApplicationSessionState& application = GameState::Application();
    if (application.PermanentKeyboardConnected || isPC_Android() || isEmulator()) {
        // Once set, this flag answers later calls without asking the device again. A keyboard
        // found by the checks further down does not set it, so unplugging that one is noticed on
        // the next call.
        application.PermanentKeyboardConnected = true;
        return true;
    }
    if (!ob::DevicePlatform::Current().IsAndroid()) {
        return isKeyboardConnectedStandalone();
    }
    return GetAndroidKeyboardType() == 2 || isAndroidKeyboardConntected();
}

void InputManager::LockMouse(bool value, bool skipCooldown) {
    const double now = ob::Time::RealtimeSinceStartup();
    // With a cooldown of 0.2 s and a call carried out at 10.0, one at 10.1 is dropped and one at
    // 10.25 goes through. A dropped call leaves lastCallTime alone, so repeated calls do not
    // prolong the wait.
    if (now - lastCallTime < cooldown && !skipCooldown) {
        return;
    }
    lastCallTime = now;
    if (ob::DevicePlatform::Current().IsAndroid()) {
        UnifiedMouseCapture* capture = UnifiedMouseCapture::Instance();
        if (value) {
            capture->EnableMouseCapture();
        } else {
            capture->DisableMouseCapture();
        }
    } else {
        ob::Input::SetCursorLockState(value ? ob::CursorLockMode::Locked : ob::CursorLockMode::None);
        ob::Input::SetCursorVisible(!value);
    }
    GameState::Scene().MouseLocked = value;
    MouseLockChangedFrame = static_cast<int>(ob::Time::FrameCount());
}

void InputManager::ResetControls() {
    Tavik::SetMobileController(Tavik_Settings::MobileController::TouchScreen);
    Tavik::SetController(static_cast<int>(Tavik_Settings::ControllerType::Mobile));
    ob::Prefs::SetInt("DRP_Controls", 0);
    LockMouse(false, false);
    // The call above can return early on its cooldown, so the flag is cleared here in either case.
    GameState::Scene().MouseLocked = false;
    GameState::Settings().Controls = Data::Control::Buttons;
}

bool InputManager::isPC_Android() {
    // A stored answer is final: the device is asked again only if the key is removed.
    if (ob::Prefs::HasKey("isPC_Android")) {
        return ob::Prefs::GetInt("isPC_Android") == 1;
    }
    const std::optional<bool> feature = ob::DevicePlatform::Current().HasSystemFeature(PcFeature);
    // Without an answer nothing is stored, so the next call asks again.
    if (!feature) {
        return false;
    }
    ob::Prefs::SetInt("isPC_Android", *feature ? 1 : 0);
    return *feature;
}

bool InputManager::isEmulator() {
    if (ob::Prefs::HasKey("isEmulator")) {
        return ob::Prefs::GetInt("isEmulator") == 1;
    }
    // A failed check is not an answer: caching it would hide a later successful one for good.
    const std::optional<bool> emulator = EmulatorDetectionManager::Detect();
    if (!emulator) {
        return false;
    }
    ob::Prefs::SetInt("isEmulator", *emulator ? 1 : 0);
    return *emulator;
}

int InputManager::GetAndroidKeyboardType() {
    const std::optional<int> type = ob::DevicePlatform::Current().KeyboardType();
    if (!type) {
        return 0;
    }
    // The configuration's KEYBOARD_QWERTY and KEYBOARD_NOKEYS.
    if (*type == 2) {
        return 2;
    }
    // Values other than 1 and 2 are folded into 0, so a 3 is reported like a failed query.
    // IsKeyboardConnected accepts only 2.
    return *type == 1 ? 1 : 0;
}

bool InputManager::isAndroidKeyboardConntected() {
    // HARDKEYBOARDHIDDEN_NO: a hardware keyboard is there and usable.
    return ob::DevicePlatform::Current().HardKeyboardHidden() == 1;
}

bool InputManager::isKeyboardConnectedStandalone() {
    // Each name is taken as a copy because it is lowercased in place, which lets "USB Keyboard"
    // match the search below.
    for (std::string name : ob::DevicePlatform::Current().InputDeviceNames()) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name.find("keyboard") != std::string::npos) {
            return true;
        }
    }
    return false;
}

void InputManager::Reset() {
    // No frame has the number -1, so no press is mistaken for the one that changed the lock.
    MouseLockChangedFrame = -1;
    // Starting below zero lets a first call at time 0 through: 0 - (-0.5) is 0.5 s, more than the
    // 0.2 s cooldown.
    lastCallTime = -0.5;
    cooldown = 0.2f;
}
