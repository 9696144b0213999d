/*
 * Tints a glass material in place, then reports the change to the replay hooks.
 */
#include "painting/WindowsColorData.h"

#include "platform/render/Material.h"
#include "vehicle/Tavik_ReplayHooks.h"

#include <algorithm>

std::shared_ptr<ob::Material> WindowsColorData::PaintMaterial(std::shared_ptr<ob::Material> material) {
    if (!material) {
        return material;
    }
    // A copy, so lightening an inner pane leaves windowColor as it was.
    ob::Color tint = windowColor;
    // Exactly 1: the flag is authored as 0 or 1.
    if (material->GetFloat(InsideProperty) == 1.0f) {
        // With the default colour, red goes from 0.12 to 0.33 and alpha from 0.55 to 0.4125.
        for (float* channel : {&tint.r, &tint.g, &tint.b}) {
            *channel = std::clamp(*channel + InsideLighten, 0.0f, 1.0f);
        }
        tint.a *= InsideAlphaScale;
    }
    material->SetColor(BackgroundColorProperty, tint);
    Tavik_ReplayHooks::MaterialChanged(material);
    return material;
}
