/*
 * Holds the text and its settings, and turns them into glyph quads through TextGenerator. A setter
 * that really changes something bumps a revision and marks the graphic dirty. The layout and the
 * two preferred sizes are separate caches, each holding the revision and other inputs it was made
 * from and rebuilt on the next request when one differs. Mesh building asks for the layout, so it
 * draws from an up-to-date one.
 */
#include "platform/ui/Text.h"

#include "platform/render/Texture2D.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

#include <algorithm>
#include <cstring>

namespace ob {

Text::Text() : font(Font::Default()) {}

// Setters must call this after storing the new value. Without the bump the caches would go on
// returning results for the old one.
void Text::Changed() {
    ++revision;
    SetAllDirty();
}

void Text::SetText(std::string value) {
    if (value != text) {
        text = std::move(value);
        Changed();
    }
}

void Text::SetFont(std::shared_ptr<Font> value) {
    if (value != font) {
        font = std::move(value);
        Changed();
    }
}

void Text::SetFontSize(int value) {
    // Clamping comes before the comparison, so asking for 600 when the size is already 500 counts
    // as no change.
    value = std::clamp(value, 0, 500);
    if (value != fontSize) {
        fontSize = value;
        Changed();
    }
}

void Text::SetFontStyle(FontStyle value) {
    if (value != fontStyle) {
        fontStyle = value;
        Changed();
    }
}

void Text::SetAlignment(TextAnchor value) {
    if (value != alignment) {
        alignment = value;
        Changed();
    }
}

void Text::SetHorizontalOverflow(HorizontalWrapMode value) {
    if (value != horizontalOverflow) {
        horizontalOverflow = value;
        Changed();
    }
}

void Text::SetVerticalOverflow(VerticalWrapMode value) {
    if (value != verticalOverflow) {
        verticalOverflow = value;
        Changed();
    }
}

void Text::SetLineSpacing(float value) {
    if (value != lineSpacing) {
        lineSpacing = value;
        Changed();
    }
}

void Text::SetSupportRichText(bool value) {
    if (value != supportRichText) {
        supportRichText = value;
        Changed();
    }
}

void Text::SetResizeTextForBestFit(bool value) {
    if (value != bestFit) {
        bestFit = value;
        Changed();
    }
}

void Text::SetResizeTextMinSize(int value) {
    if (value != bestFitMin) {
        bestFitMin = value;
        Changed();
    }
}

void Text::SetResizeTextMaxSize(int value) {
    if (value != bestFitMax) {
        bestFitMax = value;
        Changed();
    }
}

float Text::CanvasScale() const {
    Canvas* canvas = GetCanvas();
    // Text outside a canvas is laid out at scale 1.
    return canvas != nullptr ? canvas->ScaleFactor() : 1.0f;
}

TextSettings Text::Settings() const {
    TextSettings s;
    s.font = font;
    s.fontSize = fontSize;
    s.fontStyle = fontStyle;
    s.color = color;
    s.alignment = alignment;
    s.horizontalOverflow = horizontalOverflow;
    s.verticalOverflow = verticalOverflow;
    s.lineSpacing = lineSpacing;
    s.richText = supportRichText;
    s.bestFit = bestFit;
    s.bestFitMinSize = bestFitMin;
    s.bestFitMaxSize = bestFitMax;
    s.scaleFactor = CanvasScale();
    if (RectTransform* rect = GetRectTransform()) {
        s.extents = rect->Size();
    }
    return s;
}

const TextLayout& Text::GetLayout() {
    TextSettings s = Settings();
    // A new atlas generation makes the stored glyph coordinates out of date even though no setting
    // of this label changed.
    bool atlasMoved = font && layout.atlasGeneration != font->AtlasGeneration();
    // The revision starts at 1 and layoutRevision at 0, so the first call always generates. Size,
    // scale and colour are compared on their own because they can change without passing through
    // Changed.
    if (layoutRevision != revision || layoutExtents != s.extents || layoutScale != s.scaleFactor || atlasMoved ||
        !(layoutColor == color)) {
        layout = TextGenerator::Generate(text, s);
        layoutRevision = revision;
        layoutExtents = s.extents;
        layoutScale = s.scaleFactor;
        layoutColor = color;
    }
    return layout;
}

std::shared_ptr<const Texture2D> Text::MainTexture() const { return font ? font->Atlas() : nullptr; }

float Text::PreferredWidth() const {
    float scale = CanvasScale();
    if (widthRevision != revision || widthScale != scale) {
        TextSettings s = Settings();
        // An infinite width leaves no limit to wrap at, so the result does not depend on the
        // rectangle and its size is not part of this cache's key.
        cachedWidth = TextGenerator::Measure(text, s, INFINITY).x;
        widthRevision = revision;
        widthScale = scale;
    }
    return cachedWidth;
}

float Text::PreferredHeight() const {
    float scale = CanvasScale();
    RectTransform* rect = GetRectTransform();
    float width = rect != nullptr ? rect->Size().x : 0.0f;
    // The width belongs to the key because a narrower rectangle can wrap into more lines and so
    // need more height.
    if (heightRevision != revision || heightScale != scale || heightForWidth != width) {
        TextSettings s = Settings();
        cachedHeight = TextGenerator::Measure(text, s, width).y;
        heightRevision = revision;
        heightScale = scale;
        heightForWidth = width;
    }
    return cachedHeight;
}

// Puts the atlas generation in the upper 32 bits and the raw bits of the scale in the lower, so a
// change of either gives another key. Generation 3 at scale 1.0 gives 0x000000033F800000.
uint64_t Text::MeshKey(float canvasScale) const {
    uint32_t bits = 0;
    // Copying the bytes keeps the exact float pattern, where a cast to an integer would make 1.25
    // and 1.5 equal.
    std::memcpy(&bits, &canvasScale, sizeof bits);
    uint64_t generation = font ? font->AtlasGeneration() : 0;
    return (generation << 32) ^ bits;
}

void Text::OnPopulateMesh(UIMesh& mesh, const UIRect& rect) {
    const TextLayout& l = GetLayout();
    // Layout positions count from the top-left corner, so the top edge is the origin: a rect with
    // y -50 and height 100 starts at 50.
    Vector2 origin(rect.x, rect.YMax());
    for (const TextGlyphQuad& q : l.quads) {
        mesh.AddQuad(origin + q.min, origin + q.max, q.uvMin, q.uvMax, q.color);
    }
}

} // namespace ob
