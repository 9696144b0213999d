/*
 * Blends a canvas group's alpha linearly over game time, suspending itself between frames.
 */
#include "core/CanvasFade.h"

#include "platform/core/Math.h"
#include "platform/core/Time.h"

ob::Routine FadeCanvasGroup(ob::Ref<ob::CanvasGroup> group, float from, float to, float durationSeconds,
                            std::function<void(ob::CanvasGroup&)> onFrame) {
    float elapsed = 0.0f;
    while (elapsed < durationSeconds) {
        if (!group) {
            co_return;
        }
        group->alpha = from + ob::Mathf::Clamp01(elapsed / durationSeconds) * (to - from);
        if (onFrame) {
            onFrame(*group);
        }
        elapsed += ob::Time::DeltaTime();
        co_await ob::WaitNextFrame{};
    }
    // The loop ends before the blend reaches `to`, so the end value is written here; a duration of
    // 0 skips the loop and lands here at once.
    if (group) {
        group->alpha = to;
        if (onFrame) {
            onFrame(*group);
        }
    }
}
