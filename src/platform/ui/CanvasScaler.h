#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace ob {

// Sets the scale factor of the canvas beside it from the window size, each frame.
// ScaleWithScreenSize with MatchWidthOrHeight blends, in log space, the width ratio (match 0) and
// the height ratio (match 1) of the window to the reference resolution: a 1280×720 window and an
// 800×600 reference give 1.6 at match 0 and 1.2 at match 1. Expand takes the smaller ratio (the
// whole reference fits), Shrink the larger.
class CanvasScaler final : public Behaviour {
    OB_COMPONENT(CanvasScaler)

    enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
    enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    // ConstantPixelSize: the factor itself.
    float scaleFactor = 1.0f;
    Vector2 referenceResolution{800.0f, 600.0f};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float matchWidthOrHeight = 0.0f;

    // The factor for a window of `screenSize` pixels; never below 0.01.
    float ComputeScale(Vector2 screenSize) const;
};

// Pointer events reach a canvas's graphics unless it carries a disabled raycaster; a canvas without
// one is hit as well (the game builds its canvases in code).
class GraphicRaycaster final : public Behaviour {
    OB_COMPONENT(GraphicRaycaster)
};

} // namespace ob
