#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "vehicle/WindowsColorDataBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {
class Material;
class Renderer;
} // namespace ob

// The car's window tint data: the colour its glass is tinted with, applied to each glass material
// the car's damage swaps in. The car's role set-up marks spawned cars (SpawnedCar), which are
// tinted apart from the player's.
class WindowsColorData : public WindowsColorDataBase {
    OB_COMPONENT(WindowsColorData)
    WindowsColorData() = default;

    // The glass material's background (tint) colour property and the flag of a pane's inner side.
    static constexpr const char* BackgroundColorProperty = "_BackgroundColor";
    static constexpr const char* InsideProperty = "_IsInMaterial";
    // The inner side of a pane reads lighter and clearer: each colour channel this much higher
    // (then clamped to 0..1) and the alpha scaled by InsideAlphaScale.
    static constexpr float InsideLighten = 0.21f;
    static constexpr float InsideAlphaScale = 0.75f;

    // Tints `material` with windowColor ("_BackgroundColor"; the inner-side variant when its
    // "_IsInMaterial" is 1), tells running recordings it changed and returns it. Null stays null.
    std::shared_ptr<ob::Material> PaintMaterial(std::shared_ptr<ob::Material> material) override;

    // One glass element: the material slots `elementsnums` of each renderer in `carmesh`.
    struct carmeshlist {
        std::vector<ob::Ref<ob::Renderer>> carmesh;
        std::vector<int32_t> elementsnums;
    };
    struct main {
        std::vector<carmeshlist> Elements;
    };

    // The window colour, RGBA in 0..1: a smoky dark tint until the car is painted.
    ob::Color windowColor{0.12f, 0.16f, 0.2f, 0.55f};
    // authored: the tinted glass elements, in order.
    main ElementsMeshForChangeColor;
    // running: raised by every window repaint, from 0 (PaintMaterial, which tints a swapped-in pane
    // with the colour already chosen, does not raise it).
    int32_t PaintRevision = 0;
};
