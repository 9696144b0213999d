#pragma once

#include "platform/core/Math.h"
#include "platform/ui/Font.h"

#include <string>
#include <string_view>
#include <vector>

namespace ob {

// A stretch of text drawn in one style.
struct TextRun {
    std::u32string text;
    Color color;
    bool bold = false;
    bool italic = false;
    // Font size in canvas units; 0 keeps the text's own size.
    int size = 0;

    bool operator==(const TextRun&) const = default;
};

// Splits text into runs by its rich-text tags: <b>, <i>, <color=#RRGGBB>, <color=#RRGGBBAA>,
// <color=#RGB>, <color=name> (red, lime, yellow, ... as the game's texts use them; quotes allowed)
// and <size=N>, each closed by </b>, </i>, </color>, </size>. Tags nest; a closing tag closes the
// innermost open tag and must be of its kind. Tags that do not parse, are unknown or close nothing
// stay in the text as written, and open tags need no closing. Without `richText` the whole string
// is one run. Adjacent runs of one style are merged; no run is empty.
std::vector<TextRun> ParseRichText(std::string_view utf8, Color baseColor, FontStyle baseStyle, bool richText);

// A colour value of a tag ("#7FFF3B", "#7FFF3B80", "#F0A", "red"); false when it is none.
bool ParseTagColor(std::string_view value, Color& out);

// UTF-8 to code points; malformed bytes become U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view text);
void AppendUtf8(std::string& out, char32_t codepoint);

} // namespace ob
