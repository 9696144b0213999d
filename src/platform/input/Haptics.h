#pragma once

#include <cstdint>

namespace ob {

// Vibration through SDL's controller rumble, where a connected controller has it. The desktop has
// no phone motor, so with no such controller these do nothing.
namespace Haptics {

// Rumbles the first controller that can for `durationMs` at `strength` (0..1); false when none can.
bool Vibrate(uint32_t durationMs = 400, float strength = 1.0f);
// A connected controller can rumble.
bool IsSupported();

} // namespace Haptics
} // namespace ob
