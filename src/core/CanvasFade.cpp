#include "core/CanvasFade.h"

#include "platform/core/Math.h"
#include "platform/core/Time.h"

ob::Routine FadeCanvasGroup(ob::Ref<ob::Component> group, float from, float to, float durationSeconds,
                            std::function<void(ICanvasFader&)> onFrame) {
    float elapsed = 0.0f;
    while (elapsed < durationSeconds) {
        ICanvasFader* fader = AsCanvasFader(group);
        if (fader == nullptr) {
            co_return;
        }
        fader->SetAlpha(from + ob::Mathf::Clamp01(elapsed / durationSeconds) * (to - from));
        if (onFrame) {
            onFrame(*fader);
        }
        elapsed += ob::Time::DeltaTime();
        co_await ob::WaitNextFrame{};
    }
    if (ICanvasFader* fader = AsCanvasFader(group)) {
        fader->SetAlpha(to);
        if (onFrame) {
            onFrame(*fader);
        }
    }
}
