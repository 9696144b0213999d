#pragma once

#include <string_view>

// The game's input policy: whether a keyboard is there to drive with, the mouse lock for mouse
// look, and the fall-back to touch controls. Device questions go through ob::DevicePlatform, so the
// Android branches run on a desktop with a fake platform. Main thread only.
class InputManager {
public:
    // A keyboard is there: sticky for the run once a keyboard, a PC running Android games or an
    // emulator was seen; else a keyboard among the input devices (desktop) or a full or hardware
    // keyboard in the Android configuration.
    static bool IsKeyboardConnected();
    // Locks (true: hidden and held, for mouse look) or frees the mouse. A call within `cooldown`
    // seconds of real time of the last accepted one is ignored unless `skipCooldown`. Sets
    // GameState Scene MouseLocked and MouseLockChangedFrame.
    static void LockMouse(bool value, bool skipCooldown = false);
    // Falls back to the touch buttons: touch screen, controller Mobile, stored "DRP_Controls" 0,
    // mouse freed, GameState Settings Controls Buttons.
    static void ResetControls();
    // The device is a PC running Android games; asked once and cached under "isPC_Android" (an
    // error answers false and caches nothing).
    static bool isPC_Android();
    // The emulator check, cached under "isEmulator" once it succeeded.
    static bool isEmulator();
    // 2 for a full keyboard in the device configuration, 1 for none, else 0 (also on an error).
    static int GetAndroidKeyboardType();
    // The configuration reports a hardware keyboard available; false on an error.
    static bool isAndroidKeyboardConntected();
    // Some connected input device's name contains "keyboard" (any case).
    static bool isKeyboardConnectedStandalone();

    // Back to the load-time values (start-up and tests, whose engines restart real time at 0).
    static void Reset();

    // Frame number of the last accepted lock change; -1 before the first.
    static inline int MouseLockChangedFrame = -1;
    // Real time (seconds) of the last accepted lock change.
    static inline double lastCallTime = -0.5;
    static inline float cooldown = 0.2f;

    // The package manager feature a PC running Android games reports.
    static constexpr std::string_view PcFeature = "com.google.android.play.feature.HPE_EXPERIENCE";
};
