#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <vector>

namespace ob {
class Image;
class Slider;
} // namespace ob

// The HUD colour panel of the customization menu: three sliders (red, green, blue, 0..1) choose
// hudColor, and every listed HUD image is tinted with it every frame.
class Tavik_DashboardColors final : public ob::Behaviour {
    OB_COMPONENT(Tavik_DashboardColors)

    Tavik_DashboardColors() = default;

    // Without images it disables itself; else the sliders start at hudColor.
    void Start() override;
    void Update() override;

    // authored (HUD)
    std::vector<ob::Ref<ob::Image>> images; // the tinted HUD images
    ob::Ref<ob::Slider> red, green, blue;   // 0..1 each
    // running
    ob::Color hudColor = ob::Color::White(); // alpha stays as set
};
