/*
 * Checks the text generator's layouts: glyph quads and their atlas texels, line breaking,
 * alignment, truncation, best fit, colours and canvas scale. Each test fills a TextSettings,
 * generates a layout and inspects its lines and quads. Box sizes and expected positions are mostly
 * derived from widths and line heights measured with the same generator, so few font metrics are
 * written into the tests. They all use the default font and its atlas.
 */
#include "platform/render/Texture2D.h"
#include "platform/ui/RichText.h"
#include "platform/ui/TextGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace ob {
namespace {

// Settings for a box of the given size; what a test does not set afterwards keeps the TextSettings
// defaults.
TextSettings Settings(Vector2 extents, int size = 20) {
    TextSettings s;
    s.font = Font::Default();
    s.fontSize = size;
    s.extents = extents;
    return s;
}

// Width of the text on an unbroken line: with infinite room, nothing wraps for lack of width. The
// tests size their boxes from it.
float Width(std::string_view text, int size = 20) {
    return TextGenerator::Measure(text, Settings({0, 0}, size), INFINITY).x;
}

TEST(TextLayoutTest, CyrillicAndLatinGiveGlyphQuads) {
    ASSERT_NE(Font::Default(), nullptr) << "DejaVu Sans is needed (fonts-dejavu-core)";
    const std::string text = "Привет, world";
    // The count is taken on decoded text because the Cyrillic letters take two bytes each: 13 code
    // points with one space leave 12 quads.
    TextLayout layout = TextGenerator::Generate(text, Settings({400, 100}));
    // Every code point but the space has ink.
    ASSERT_EQ(layout.quads.size(), DecodeUtf8(text).size() - 1);
    std::set<std::pair<float, float>> atlasSpots;
    const Texture2D& atlas = *Font::Default()->Atlas();
    for (size_t i = 0; i < layout.quads.size(); ++i) {
        const TextGlyphQuad& q = layout.quads[i];
        EXPECT_GT(q.max.x - q.min.x, 1.0f);
        EXPECT_GT(q.max.y - q.min.y, 1.0f);
        EXPECT_GE(q.min.x, 0.0f);
        EXPECT_LE(q.max.y, 0.0f) << "below the rectangle's top edge";
        // The v coordinate runs against y: the quad's lower edge, uvMin.y, has the larger v. That
        // is why uvMin.y is held against 1 and uvMax.y against 0.
        EXPECT_TRUE(q.uvMin.x >= 0 && q.uvMax.x <= 1 && q.uvMin.y <= 1 && q.uvMax.y >= 0);
        if (i > 0) {
            EXPECT_GT(q.min.x, layout.quads[i - 1].min.x) << "left to right";
        }
        // The corner with the smallest u and v tells where in the atlas a glyph lies, so a glyph
        // used twice adds one entry to the set.
        atlasSpots.insert({q.uvMin.x, q.uvMax.y});
        // The glyph's texels hold coverage.
        int x = static_cast<int>(q.uvMin.x * static_cast<float>(atlas.Width()));
        int y = static_cast<int>(q.uvMax.y * static_cast<float>(atlas.Height()));
        int w = static_cast<int>((q.uvMax.x - q.uvMin.x) * static_cast<float>(atlas.Width()));
        int h = static_cast<int>((q.uvMin.y - q.uvMax.y) * static_cast<float>(atlas.Height()));
        int ink = 0;
        for (int yy = y; yy < y + h; ++yy) {
            for (int xx = x; xx < x + w; ++xx) {
                // Texels are four bytes wide and stored row by row; offset 3 is the alpha byte.
                // The comparison adds 1 for each texel more than half covered.
                ink += atlas.Pixels()[(static_cast<size_t>(yy) * static_cast<size_t>(atlas.Width()) +
                                       static_cast<size_t>(xx)) *
                                          4 +
                                      3] > 128;
            }
        }
        EXPECT_GT(ink, 0) << "glyph " << i;
    }
    // "Привет, world" has 12 inked glyphs, 11 different ones ('р' twice... and 'о'/'o' differ).
    EXPECT_GE(atlasSpots.size(), 11u);
    EXPECT_EQ(layout.lines.size(), 1u);
}

// The expected lines count characters of the text. The space or newline at which a line breaks
// belongs to neither line: "ab\ncd" gives {0, 2} and {3, 2}, with the newline at index 2 left out.
struct WrapCase {
    const char* name;
    std::string text;
    float width;
    HorizontalWrapMode mode;
    std::vector<std::pair<int, int>> lines; // first char, count
};

TEST(TextLayoutTest, BreaksLinesAtSpacesInsideWordsAndAtNewlines) {
    // The rows add 1 to a measured width, so the measured text fits with a little to spare but
    // another letter or word does not.
    const float word = Width("wwww");
    const float twoWords = Width("wwww wwww");
    const WrapCase cases[] = {
        {"fits", "wwww wwww", twoWords + 1, HorizontalWrapMode::Wrap, {{0, 9}}},
        {"wraps at the space", "wwww wwww wwww", twoWords + 1, HorizontalWrapMode::Wrap, {{0, 9}, {10, 4}}},
        {"breaks a long word", "wwwwwwww", word + 1, HorizontalWrapMode::Wrap, {{0, 4}, {4, 4}}},
        {"hard break", "ab\ncd", 500, HorizontalWrapMode::Wrap, {{0, 2}, {3, 2}}},
        {"closing break opens a line", "ab\n", 500, HorizontalWrapMode::Wrap, {{0, 2}, {3, 0}}},
        {"overflow keeps one line", "wwww wwww wwww", word, HorizontalWrapMode::Overflow, {{0, 14}}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The box is far taller than three lines, so only the width and the wrap mode decide the
        // result.
        TextSettings s = Settings({c.width, 1000});
        s.horizontalOverflow = c.mode;
        TextLayout layout = TextGenerator::Generate(c.text, s);
        ASSERT_EQ(layout.lines.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(layout.lines[i].firstChar, c.lines[i].first) << "line " << i;
            EXPECT_EQ(layout.lines[i].charCount, c.lines[i].second) << "line " << i;
        }
    }
}

TEST(TextLayoutTest, AlignsLinesInTheNineAnchors) {
    const Vector2 box{300, 200};
    // One layout supplies the line's width and height; the loop then derives each expected
    // position from the room left over in the box.
    const float lineWidth = Width("Ok");
    TextLayout one = TextGenerator::Generate("Ok", Settings(box));
    const float lineHeight = one.lines[0].height;
    for (int anchor = 0; anchor < 9; ++anchor) {
        SCOPED_TRACE(anchor);
        TextSettings s = Settings(box);
        s.alignment = static_cast<TextAnchor>(anchor);
        TextLayout layout = TextGenerator::Generate("Ok", s);
        ASSERT_EQ(layout.lines.size(), 1u);
        // Anchors are numbered row by row from the upper left. Anchor 5 is column 5 % 3 = 2 and
        // row 5 / 3 = 1, giving factors 1 and 0.5: the line touches the right edge and sits
        // halfway down.
        float column = static_cast<float>(anchor % 3) * 0.5f;
        float row = static_cast<float>(anchor / 3) * 0.5f;
        EXPECT_NEAR(layout.lines[0].x, (box.x - lineWidth) * column, 0.01f);
        // Negative because y is 0 at the box's top edge and falls going down.
        EXPECT_NEAR(layout.lines[0].top, -(box.y - lineHeight) * row, 0.01f);
    }
}

TEST(TextLayoutTest, TruncatesWholeLinesOrLetsThemOverflow) {
    TextSettings s = Settings({500, 0});
    float lineHeight = TextGenerator::Generate("a", Settings({500, 100})).lines[0].height;
    // Two and a half lines of room: the third line would be cut through, so it is dropped whole.
    s.extents.y = lineHeight * 2.5f;
    TextLayout truncated = TextGenerator::Generate("one\ntwo\nthree", s);
    EXPECT_EQ(truncated.lines.size(), 2u);
    EXPECT_TRUE(truncated.truncated);
    // Three letters each from "one" and "two"; nothing of "three" is emitted.
    EXPECT_EQ(truncated.quads.size(), 6u);
    EXPECT_EQ(truncated.caretLines.back(), -1) << "the end is on a hidden line";
    s.verticalOverflow = VerticalWrapMode::Overflow;
    TextLayout overflowing = TextGenerator::Generate("one\ntwo\nthree", s);
    EXPECT_EQ(overflowing.lines.size(), 3u);
    // The height covers all three lines, although the box holds only two and a half.
    EXPECT_NEAR(overflowing.height, lineHeight * 3.0f, 0.01f);
    s.lineSpacing = 2.0f;
    // Spacing multiplies the distance between line tops, so the second line starts two line
    // heights down.
    EXPECT_NEAR(TextGenerator::Generate("one\ntwo", s).lines[1].top, -lineHeight * 2.0f, 0.01f);
}

TEST(TextLayoutTest, BestFitPicksTheLargestSizeThatFits) {
    // Half the width the text needs at size 40, so the largest allowed size cannot fit and the
    // search has to go lower.
    TextSettings s = Settings({Width("Fit me", 40) * 0.5f, 200});
    s.bestFit = true;
    s.bestFitMinSize = 10;
    s.bestFitMaxSize = 40;
    // Without wrapping the text stays on one line, so a size cannot pass by breaking the text in
    // two.
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    TextLayout layout = TextGenerator::Generate("Fit me", s);
    EXPECT_GE(layout.fontSizeUsed, 10);
    EXPECT_LT(layout.fontSizeUsed, 40);
    EXPECT_LE(layout.width, s.extents.x);
    // Together with the width check above, this pins the result: the chosen size fits, and the
    // next one, laid out with fitting off, is too wide.
    s.fontSize = layout.fontSizeUsed + 1;
    s.bestFit = false;
    EXPECT_GT(TextGenerator::Generate("Fit me", s).width, s.extents.x) << "one size up no longer fits";
}

TEST(TextLayoutTest, RichTextColoursReachTheGlyphs) {
    TextSettings s = Settings({400, 100});
    s.color = Color::White();
    TextLayout layout = TextGenerator::Generate("a<color=#FF0000>b</color>c", s);
    ASSERT_EQ(layout.quads.size(), 3u);
    EXPECT_EQ(layout.quads[0].color, (Color32{255, 255, 255, 255}));
    EXPECT_EQ(layout.quads[1].color, (Color32{255, 0, 0, 255}));
    EXPECT_EQ(layout.quads[2].charIndex, 2) << "indices count shown characters, tags removed";
}

TEST(TextLayoutTest, ScaledCanvasRasterisesLargerGlyphsOfTheSameLayoutSize) {
    TextSettings s = Settings({400, 100});
    TextLayout plain = TextGenerator::Generate("H", s);
    s.scaleFactor = 2.0f;
    TextLayout scaled = TextGenerator::Generate("H", s);
    const TextGlyphQuad& a = plain.quads.at(0);
    const TextGlyphQuad& b = scaled.quads.at(0);
    EXPECT_NEAR(b.max.y - b.min.y, a.max.y - a.min.y, 1.0f);
    // A v span times the atlas height gives texels. A letter 15 texels high at scale 1 should take
    // about 30 at scale 2, and the tolerance of 2 absorbs rounding to whole texels.
    float texelsA = (a.uvMin.y - a.uvMax.y) * static_cast<float>(Font::Default()->Atlas()->Height());
    float texelsB = (b.uvMin.y - b.uvMax.y) * static_cast<float>(Font::Default()->Atlas()->Height());
    EXPECT_NEAR(texelsB, texelsA * 2.0f, 2.0f);
}

} // namespace
} // namespace ob
