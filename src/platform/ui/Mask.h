#pragma once

#include "platform/core/Behaviour.h"

namespace ob {

// Clips what is below its object to its rectangle (the window-axis bounds of it when rotated);
// showMaskGraphic false hides the object's own graphic, which still takes pointer events. Pointer
// events outside the rectangle miss what it clips.
class Mask final : public Behaviour {
    OB_COMPONENT(Mask)

    Mask() = default;
    Mask(const Mask& other) = default;

    bool showMaskGraphic = true;

    void OnEnable() override;
    void OnDisable() override;
};

// Clips what is below its object to its rectangle, as Mask does, without a graphic of its own.
class RectMask2D final : public Behaviour {
    OB_COMPONENT(RectMask2D)

    RectMask2D() = default;
    RectMask2D(const RectMask2D& other) = default;

    void OnEnable() override;
    void OnDisable() override;
};

} // namespace ob
