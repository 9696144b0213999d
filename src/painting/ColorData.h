#pragma once

#include "platform/core/Object.h"
#include "vehicle/ColorDataBase.h"

#include <cstdint>
#include <vector>

namespace ob {
class Renderer;
}

// The car's body paint data. The car's role set-up marks spawned cars (SpawnedCar), which are
// painted apart from the player's; the paint panel that repaints through it is still to come.
class ColorData : public ColorDataBase {
    OB_COMPONENT(ColorData)
    ColorData() = default;

    // One paint element: the material slots `elementsnums` of each renderer in `carmesh`.
    struct carmeshlist {
        std::vector<ob::Ref<ob::Renderer>> carmesh;
        std::vector<int32_t> elementsnums;
    };
    struct main {
        std::vector<carmeshlist> Elements;
    };

    // authored: the painted elements, in order.
    main ElementsMeshForChangeColor;
    // running: raised by every body repaint, from 0; a replay compares it to know when to copy the
    // live paint onto its proxies again.
    int32_t PaintRevision = 0;
};
