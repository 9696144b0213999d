#pragma once

#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/ui/CanvasGroup.h"

#include <functional>

// Fades a canvas group's alpha from `from` to `to` over `durationSeconds` of game time, one step per
// frame: alpha = from + clamp01(elapsed / duration) × (to − from), then elapsed grows by the frame's
// game-time step, so the first frame shows `from`; once elapsed reaches the duration the alpha is
// `to` and the routine ends. `onFrame` runs after every alpha change. Ends early when the group goes.
ob::Routine FadeCanvasGroup(ob::Ref<ob::CanvasGroup> group, float from, float to, float durationSeconds,
                            std::function<void(ob::CanvasGroup&)> onFrame = {});
