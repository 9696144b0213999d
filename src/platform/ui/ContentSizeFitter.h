#pragma once

#include "platform/core/Behaviour.h"

namespace ob {

// Sizes its own rectangle, per axis, to the min or preferred size of what it holds (its text,
// image or layout group). The layout pass applies it before the object's layout group places the
// children.
class ContentSizeFitter final : public Behaviour {
    OB_COMPONENT(ContentSizeFitter)

    enum class FitMode { Unconstrained, MinSize, PreferredSize };

    ContentSizeFitter() = default;
    ContentSizeFitter(const ContentSizeFitter& other) = default;

    FitMode GetHorizontalFit() const { return horizontalFit; }
    void SetHorizontalFit(FitMode value);
    FitMode GetVerticalFit() const { return verticalFit; }
    void SetVerticalFit(FitMode value);
    FitMode Fit(int axis) const { return axis == 0 ? horizontalFit : verticalFit; }

    void OnEnable() override;
    void OnDisable() override;

private:
    void SetDirty() const;

    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;
};

} // namespace ob
