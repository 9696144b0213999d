#pragma once

#include "platform/core/Behaviour.h"

// On the frame-rate dropdown of the settings screen: a screen below MinimumHzForTopRate cannot show
// the top choice (90 frames per second), so that last option is removed at the first frame.
class Dropdown_FpsLimit final : public ob::Behaviour {
    OB_COMPONENT(Dropdown_FpsLimit)

    // Hz; a 90 Hz panel that reports a little less still keeps the choice.
    static constexpr double MinimumHzForTopRate = 88.0;

    void Start() override;
};
