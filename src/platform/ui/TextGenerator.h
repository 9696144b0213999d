#pragma once

#include "platform/core/Math.h"
#include "platform/ui/Font.h"
#include "platform/ui/UIMesh.h"

#include <memory>
#include <string_view>
#include <vector>

namespace ob {

enum class TextAnchor : uint8_t {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};
enum class HorizontalWrapMode : uint8_t { Wrap, Overflow };
enum class VerticalWrapMode : uint8_t { Truncate, Overflow };

struct TextSettings {
    std::shared_ptr<Font> font;
    // Canvas units.
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    Color color = Color::White();
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    // Multiplies the distance between baselines.
    float lineSpacing = 1.0f;
    bool richText = true;
    // Picks the largest size in [bestFitMinSize, bestFitMaxSize] at which all of the text fits.
    bool bestFit = false;
    int bestFitMinSize = 10;
    int bestFitMaxSize = 40;
    // Window pixels per canvas unit: glyphs are rasterised at fontSize × scale for sharp text.
    float scaleFactor = 1.0f;
    // The rectangle to fill, canvas units.
    Vector2 extents{0.0f, 0.0f};
};

// One glyph to draw. Positions are canvas units relative to the rectangle's top-left corner, +y up
// (so lines lie at y ≤ 0); uvMin belongs to the bottom-left corner.
struct TextGlyphQuad {
    Vector2 min;
    Vector2 max;
    Vector2 uvMin;
    Vector2 uvMax;
    Color32 color;
    // Index of the code point in the displayed text (tags removed).
    int charIndex = 0;
};

struct TextLine {
    int firstChar = 0;
    int charCount = 0;
    // Top edge (≤ 0) and height of the line box, and where its first glyph starts.
    float top = 0.0f;
    float height = 0.0f;
    float x = 0.0f;
    float width = 0.0f;
};

struct TextLayout {
    std::vector<TextGlyphQuad> quads;
    // Lines shown (after truncation).
    std::vector<TextLine> lines;
    // For each code point index 0..count (count = the end), where a caret before it stands (x, the
    // line's top) and on which line; -1 for a point on a truncated line.
    std::vector<Vector2> caretPositions;
    std::vector<int> caretLines;
    int characterCount = 0;
    int fontSizeUsed = 0;
    // The widest line and the height of all lines, canvas units, before truncation.
    float width = 0.0f;
    float height = 0.0f;
    bool truncated = false;
    uint64_t atlasGeneration = 0;
};

// Lays out text (with its rich-text runs) in a rectangle: word wrapping at spaces (inside a word
// when one word is wider than the line), '\n' line breaks, alignment in the 9 anchors, line
// spacing, vertical truncation of whole lines and best fit.
namespace TextGenerator {

TextLayout Generate(std::string_view text, const TextSettings& settings);
// Size the text needs: unwrapped width; height when wrapped at `wrapWidth` (infinite: unwrapped).
Vector2 Measure(std::string_view text, const TextSettings& settings, float wrapWidth);

} // namespace TextGenerator
} // namespace ob
