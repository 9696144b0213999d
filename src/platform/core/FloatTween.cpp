/*
 * Each Tick turns the time since Start into a share of the duration, shapes it with the ease curve
 * and hands the blended value to the setter.
 */
#include "platform/core/FloatTween.h"

#include <algorithm>

namespace ob {

// Two parabolas meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
float FloatTween::EaseInOutQuad(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
}

void FloatTween::Start(float fromValue, float toValue, float durationSeconds, Setter valueSetter) {
    from = fromValue;
    to = toValue;
    duration = durationSeconds;
    elapsed = 0.0f;
    setter = std::move(valueSetter);
    active = true;
}

void FloatTween::Tick(float deltaSeconds) {
    if (!active) {
        return;
    }
    elapsed += std::max(deltaSeconds, 0.0f);
    const float t = duration > 0.0f ? elapsed / duration : 1.0f;
    // The end writes `to` itself, so no rounding is left in the final value.
    const float value = t >= 1.0f ? to : from + (to - from) * EaseInOutQuad(t);
    if (t >= 1.0f) {
        active = false;
    }
    if (setter) {
        // The setter may start another fade; this one is already settled.
        Setter current = setter;
        // Calling the copy keeps the callable alive when a Start inside it replaces `setter`.
        current(value);
    }
}

void FloatTween::Kill() { active = false; }

} // namespace ob
