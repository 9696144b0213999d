#pragma once

#include <optional>

// The emulator check of the online services, answered by the device's emulator-detection plug-in
// (ob::DevicePlatform).
class EmulatorDetectionManager {
public:
    // True on an emulator; false when the plug-in cannot be created or its call fails.
    static bool IsEmulator();
    // The plug-in's answer, or std::nullopt when it could not be had (so that callers keep no
    // answer from a failure).
    static std::optional<bool> Detect();
};
