/*
 * Checks the rich text parser and the UTF-8 conversions against hand-written results. A table
 * pairs each marked-up string with the styled runs it should split into, and one loop parses every
 * row and compares the runs field by field. Two smaller tests cover a style that applies before
 * any tag and the decoding and encoding of UTF-8, malformed bytes included.
 */
#include "platform/ui/RichText.h"

#include <gtest/gtest.h>

#include <vector>

namespace ob {
namespace {

constexpr Color Base{0.1f, 0.2f, 0.3f, 1.0f};
constexpr Color Red{1.0f, 0.0f, 0.0f, 1.0f};
constexpr Color Green{0.0f, 1.0f, 0.0f, 1.0f};

// Builds an expected run. The defaults describe untagged text, so a row names only what its tags
// change. The parameters take size before italic, while the run itself is filled with italic
// before size.
TextRun R(std::u32string text, Color color = Base, bool bold = false, int size = 0, bool italic = false) {
    return {std::move(text), color, bold, italic, size};
}

struct RichCase {
    const char* text;
    bool richText;
    std::vector<TextRun> runs;
};

TEST(RichTextTest, SplitsTextIntoStyledRuns) {
    // #7FFF3B as fractions of 255: 0x7F is 127, 0xFF is 255 and 0x3B is 59.
    const Color lime{127.0f / 255.0f, 1.0f, 59.0f / 255.0f, 1.0f};
    const RichCase cases[] = {
        {"plain", true, {R(U"plain")}},
        {"<color=#7FFF3B>Yes</color> no", true, {R(U"Yes", lime), R(U" no")}},
        {"<color=#7FFF3B>Да</color>/Нет", true, {R(U"Да", lime), R(U"/Нет")}},
        {"<b>bold <color=red>red</color></b>!", true, {R(U"bold ", Base, true), R(U"red", Red, true), R(U"!")}},
        {"<color=#FF0000>a<color=#00FF00>b</color>c</color>d",
         true,
         {R(U"a", Red), R(U"b", Green), R(U"c", Red), R(U"d")}},
        {"<color=\"#F00\">short</color>", true, {R(U"short", Red)}},
        {"<color=#FF000080>half, never closed", true, {R(U"half, never closed", {1.0f, 0.0f, 0.0f, 128.0f / 255.0f})}},
        {"<size=20>big</size><i>it</i>", true, {R(U"big", Base, false, 20), R(U"it", Base, false, 0, true)}},
        // What does not parse, is unknown, or closes nothing stays as written.
        {"<color=nope>x</color>", true, {R(U"<color=nope>x</color>")}},
        {"a</b>c", true, {R(U"a</b>c")}},
        {"<b>x</i></b>", true, {R(U"x</i>", Base, true)}},
        {"<u>under</u>", true, {R(U"<u>under</u>")}},
        {"<b=1>x", true, {R(U"<b=1>x")}},
        {"1 < 2 > 0", true, {R(U"1 < 2 > 0")}},
        {"<b>x</b>", false, {R(U"<b>x</b>")}},
        {"", true, {}},
    };
    for (const RichCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<TextRun> runs = ParseRichText(c.text, Base, FontStyle::Normal, c.richText);
        // Fatal on a mismatch, since the loop indexes both lists with the same i.
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.runs[i].text) << "run " << i;
            EXPECT_NEAR(runs[i].color.r, c.runs[i].color.r, 1e-5f) << "run " << i;
            EXPECT_NEAR(runs[i].color.g, c.runs[i].color.g, 1e-5f) << "run " << i;
            EXPECT_NEAR(runs[i].color.b, c.runs[i].color.b, 1e-5f) << "run " << i;
            EXPECT_NEAR(runs[i].color.a, c.runs[i].color.a, 1e-5f) << "run " << i;
            EXPECT_EQ(runs[i].bold, c.runs[i].bold) << "run " << i;
            EXPECT_EQ(runs[i].italic, c.runs[i].italic) << "run " << i;
            EXPECT_EQ(runs[i].size, c.runs[i].size) << "run " << i;
        }
    }
}

TEST(RichTextTest, BoldTextStyleStartsBold) {
    std::vector<TextRun> runs = ParseRichText("a", Base, FontStyle::BoldAndItalic, true);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].bold);
    EXPECT_TRUE(runs[0].italic);
}

TEST(RichTextTest, Utf8RoundTripsAndReplacesMalformedBytes) {
    // The sample mixes sequences of every UTF-8 length: one byte for the space, two for each
    // Cyrillic letter, three for the euro sign, four for the clef.
    EXPECT_EQ(DecodeUtf8("Ключ €𝄞"), U"Ключ €𝄞");
    EXPECT_EQ(EncodeUtf8(U"Ключ €𝄞"), "Ключ €𝄞");
    // 0xFF never occurs in UTF-8, and 0xD0 opens a two-byte sequence that the string ends before
    // completing; each turns into one U+FFFD. The literal is split because b is a hex digit and
    // would otherwise join the \xFF escape.
    EXPECT_EQ(DecodeUtf8("a\xFF"
                         "b\xD0"),
              U"a\uFFFDb\uFFFD");
}

} // namespace
} // namespace ob
