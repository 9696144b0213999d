#pragma once

#include "platform/core/Behaviour.h"

namespace ob {

// Sizes an object asks of the layout group it is in, over what its graphic or own layout group
// would ask. -1 leaves a size to them. With ignoreLayout the group leaves the object alone.
class LayoutElement final : public Behaviour {
    OB_COMPONENT(LayoutElement)

    LayoutElement() = default;
    LayoutElement(const LayoutElement& other) = default;

    bool GetIgnoreLayout() const { return ignoreLayout; }
    void SetIgnoreLayout(bool value);
    float GetMinWidth() const { return minWidth; }
    void SetMinWidth(float value);
    float GetMinHeight() const { return minHeight; }
    void SetMinHeight(float value);
    float GetPreferredWidth() const { return preferredWidth; }
    void SetPreferredWidth(float value);
    float GetPreferredHeight() const { return preferredHeight; }
    void SetPreferredHeight(float value);
    float GetFlexibleWidth() const { return flexibleWidth; }
    void SetFlexibleWidth(float value);
    float GetFlexibleHeight() const { return flexibleHeight; }
    void SetFlexibleHeight(float value);
    // Wins over the sizes of sources with a lower priority (graphics and groups have 0).
    int GetLayoutPriority() const { return layoutPriority; }
    void SetLayoutPriority(int value);

    void OnEnable() override;
    void OnDisable() override;

private:
    void Set(float& field, float value);

    bool ignoreLayout = false;
    float minWidth = -1.0f;
    float minHeight = -1.0f;
    float preferredWidth = -1.0f;
    float preferredHeight = -1.0f;
    float flexibleWidth = -1.0f;
    float flexibleHeight = -1.0f;
    int layoutPriority = 1;
};

} // namespace ob
