/*
 * Passes the emulator question to the device platform; IsEmulator turns a missing answer into
 * false.
 */
#include "vehicle/input/EmulatorDetectionManager.h"

#include "platform/input/DevicePlatform.h"

bool EmulatorDetectionManager::IsEmulator() { return Detect().value_or(false); }

std::optional<bool> EmulatorDetectionManager::Detect() { return ob::DevicePlatform::Current().DetectEmulator(); }
