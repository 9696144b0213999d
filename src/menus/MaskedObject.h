#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <vector>

namespace ob {
class Canvas;
class RectTransform;
} // namespace ob

// Clips one canvas to the rectangle of a mask: the mask's size placed where the mask sits relative
// to the root canvas (Canvas::EnableRectClipping in root-canvas space). Added at run time by
// MaskManager; the clip is applied again when the canvas's own rectangle changes size and on
// UpdateMask (after a resolution change), once initialised.
class MaskedObject final : public ob::Behaviour {
    OB_COMPONENT(MaskedObject)

    ob::Ref<ob::Canvas> canvasRendererToClip;     // the canvas clipped
    ob::Ref<ob::Canvas> rootCanvas;               // the space the clip rectangle is given in
    ob::Ref<ob::RectTransform> maskRectTransform; // the rectangle clipped to
    bool initialized = false;                     // set up by Initialize

    // Every enabled masked object, in the order they were enabled.
    static inline std::vector<ob::Ref<MaskedObject>> Instances;

    // Sets the three references and applies the clip.
    void Initialize(ob::Canvas& canvas, ob::Canvas& root, ob::RectTransform& mask);
    // Applies the clip again (after a resolution change); nothing before Initialize.
    void UpdateMask();

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

private:
    void ApplyClip();
    ob::Vector2 clippedSize{0.0f, 0.0f}; // the canvas's rectangle size when the clip was last applied
};
