#pragma once

#include "core/UISeams.h"
#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/ui/UIDrawList.h"

#include <string>
#include <vector>

namespace ob {
class GameObject;
}

// Stand-ins for the interface toolkit's canvas group, image and text, for the boot splash and the
// placeholder menu until the toolkit's own components take their place. Rectangles are placed by
// anchors relative to the nearest stand-in image above them (else the window), in fractions with the
// origin at the top left.

// A canvas group: multiplies the alpha of every stand-in image at or below its object.
class StandInCanvasGroup final : public ob::Component, public ICanvasFader {
    OB_COMPONENT(StandInCanvasGroup)

    float alpha = 1.0f;
    bool ignoreParentGroups = false;
    bool blocksRaycasts = true;

    float GetAlpha() const override { return alpha; }
    void SetAlpha(float value) override { alpha = ob::Mathf::Clamp01(value); }
    void SetIgnoreParentGroups(bool ignore) override { ignoreParentGroups = ignore; }
    void SetBlocksRaycasts(bool blocks) override { blocksRaycasts = blocks; }
};

// A filled rectangle, or a pattern of filled cells ('#') drawn inside it.
class StandInImage final : public ob::Component {
    OB_COMPONENT(StandInImage)

    ob::Vector2 anchorMin{0.0f, 0.0f};
    ob::Vector2 anchorMax{1.0f, 1.0f};
    ob::Color color = ob::Color::White();
    // Width over height kept inside the anchored area (centred); 0 stretches. A pattern without an
    // aspect keeps its cells square.
    float aspect = 0.0f;
    // Rows of cells, '#' filled; empty fills the whole rectangle.
    std::vector<std::string> cells;
};

// A line of text. The stand-in only holds it (the toolkit's text draws glyphs); it reaches the player
// once the toolkit's text takes its place.
class StandInText final : public ob::Component, public ITextDisplay {
    OB_COMPONENT(StandInText)

    std::string text;
    void SetText(std::string_view value) override { text = value; }
};

namespace StandInCanvas {
// Alpha of the object's content: the product of the canvas groups from it upwards, up to and
// including the first that ignores its parents.
float EffectiveAlpha(const ob::GameObject& object);
// The draw list of every active stand-in image of the loaded scenes, in hierarchy order, for a
// window of `width` × `height` pixels.
void BuildDrawList(ob::UIDrawList& list, float width, float height);
} // namespace StandInCanvas
