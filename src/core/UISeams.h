#pragma once

#include "platform/core/Component.h"
#include "platform/core/Object.h"

#include <string_view>

// What the boot splash and the menu fade need of a canvas group: its alpha and two switches. The
// interface toolkit's canvas group provides it; until it does, StandInCanvasGroup does.
class ICanvasFader {
public:
    virtual ~ICanvasFader() = default;
    virtual float GetAlpha() const = 0;
    virtual void SetAlpha(float alpha) = 0;
    // Whether the group ignores the alpha of the groups above it.
    virtual void SetIgnoreParentGroups(bool ignore) = 0;
    // Whether the group's elements catch pointer input.
    virtual void SetBlocksRaycasts(bool blocks) = 0;
};

// A text element that code fills, for the boot splash's error line.
class ITextDisplay {
public:
    virtual ~ITextDisplay() = default;
    virtual void SetText(std::string_view text) = 0;
};

// The fader or text behind a component handle; null when it is gone or is something else.
inline ICanvasFader* AsCanvasFader(const ob::Ref<ob::Component>& component) {
    return dynamic_cast<ICanvasFader*>(component.Get());
}
inline ITextDisplay* AsTextDisplay(const ob::Ref<ob::Component>& component) {
    return dynamic_cast<ITextDisplay*>(component.Get());
}
