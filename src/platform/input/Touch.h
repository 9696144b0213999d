#pragma once

#include "platform/core/Math.h"

#include <cstdint>

namespace ob {

// Where a finger is in its life; one finger goes Began → (Moved | Stationary)* → Ended or Canceled,
// each phase seen for at least one frame.
enum class TouchPhase : uint8_t { Began, Moved, Stationary, Ended, Canceled };

// One finger on the screen as seen this frame. Positions are in window pixels, origin at the
// bottom-left corner (as Input::MousePosition).
struct Touch {
    // Small and stable while the finger is down: the lowest number free when it touched.
    int fingerId = 0;
    Vector2 position{0.0f};
    // Where the finger first touched.
    Vector2 rawPosition{0.0f};
    // Movement since the last frame.
    Vector2 deltaPosition{0.0f};
    // Seconds since this touch last changed.
    float deltaTime = 0.0f;
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
    float pressure = 1.0f;
    // True for the touch the mouse emulates (Input::SetMouseTouchEmulation).
    bool emulated = false;
};

} // namespace ob
