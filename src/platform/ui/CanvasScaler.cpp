/*
 * Computes a canvas scale from the window size, keeping the fixed scaleFactor when a window or
 * reference side is not positive, which also avoids dividing by zero.
 */
#include "platform/ui/CanvasScaler.h"

#include <algorithm>
#include <cmath>

namespace ob {

float CanvasScaler::ComputeScale(Vector2 screen) const {
    float scale = scaleFactor;
    if (uiScaleMode == ScaleMode::ScaleWithScreenSize && referenceResolution.x > 0.0f && referenceResolution.y > 0.0f &&
        screen.x > 0.0f && screen.y > 0.0f) {
        float wide = screen.x / referenceResolution.x;
        float high = screen.y / referenceResolution.y;
        switch (screenMatchMode) {
        case ScreenMatchMode::MatchWidthOrHeight: {
            float blend = Mathf::Clamp01(matchWidthOrHeight);
            // Blending logarithms treats doubling and halving alike: ratios 2 and 0.5 at blend 0.5
            // give exp2(0) = 1, not 1.25.
            scale = std::exp2(Mathf::LerpUnclamped(std::log2(wide), std::log2(high), blend));
            break;
        }
        case ScreenMatchMode::Expand:
            scale = std::min(wide, high);
            break;
        case ScreenMatchMode::Shrink:
            scale = std::max(wide, high);
            break;
        }
    }
    return std::max(scale, 0.01f);
}

} // namespace ob
