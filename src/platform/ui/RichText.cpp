/*
 * Turns tagged UTF-8 text into styled runs, and converts between UTF-8 and code points.
 * ParseRichText decodes first, so tags are matched on code points rather than bytes. ReadTag
 * judges a tag's form, and ParseRichText then decides whether it takes effect, sending colour
 * values through ParseTagColor. The current style lives in local variables, and a stack of OpenTag
 * entries holds what to go back to. A tag that is refused falls through to the plain text path.
 */
#include "platform/ui/RichText.h"

#include <cctype>
#include <charconv>

namespace ob {

namespace {

// The colour is packed with red in the top byte and alpha in the lowest, as FromRgba unpacks it.
// Names must be lower case here, because ParseTagColor lowers its input before comparing.
struct NamedColor {
    std::string_view name;
    uint32_t rgba;
};

constexpr NamedColor NamedColors[] = {
    {"aqua", 0x00FFFFFF},    {"black", 0x000000FF},    {"blue", 0x0000FFFF},      {"brown", 0xA52A2AFF},
    {"cyan", 0x00FFFFFF},    {"darkblue", 0x0000A0FF}, {"fuchsia", 0xFF00FFFF},   {"green", 0x008000FF},
    {"grey", 0x808080FF},    {"gray", 0x808080FF},     {"lightblue", 0xADD8E6FF}, {"lime", 0x00FF00FF},
    {"magenta", 0xFF00FFFF}, {"maroon", 0x800000FF},   {"navy", 0x000080FF},      {"olive", 0x808000FF},
    {"orange", 0xFFA500FF},  {"purple", 0x800080FF},   {"red", 0xFF0000FF},       {"silver", 0xC0C0C0FF},
    {"teal", 0x008080FF},    {"white", 0xFFFFFFFF},    {"yellow", 0xFFFF00FF},
};

Color FromRgba(uint32_t rgba) {
    return {static_cast<float>((rgba >> 24) & 0xFF) / 255.0f, static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
            static_cast<float>((rgba >> 8) & 0xFF) / 255.0f, static_cast<float>(rgba & 0xFF) / 255.0f};
}

// Strips one pair of matching quotes. The size check keeps a lone quote mark from counting as both
// ends, and mismatched quotes are left in place.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

enum class TagKind { Bold, Italic, Color, Size };

// Holds the whole style, not just the part its kind changes. That is enough to undo a tag because
// tags close strictly innermost first.
struct OpenTag {
    TagKind kind;
    // The state before the tag, restored when it closes.
    Color color;
    bool bold;
    bool italic;
    int size;
};

// Reads "<...>" at text[at] (ASCII only); false when it is no tag we know.
bool ReadTag(const std::u32string& text, size_t at, size_t& end, bool& closing, TagKind& kind, std::string& value) {
    size_t close = text.find(U'>', at + 1);
    // At most 39 characters may stand between the brackets, so a stray '<' does not swallow text
    // up to some distant '>'.
    if (close == std::u32string::npos || close - at > 40) {
        return false;
    }
    std::string body;
    for (size_t i = at + 1; i < close; ++i) {
        // A second '<' makes the first one literal: in "<<b>" the first is refused and the next
        // call finds "<b>". Refusing non-ASCII also keeps the narrowing to char below lossless.
        if (text[i] > 0x7F || text[i] == U'<') {
            return false;
        }
        body += static_cast<char>(text[i]);
    }
    closing = !body.empty() && body[0] == '/';
    std::string_view view(body);
    if (closing) {
        view.remove_prefix(1);
    }
    // Without '=', find gives npos and substr takes the whole view, so equal sizes mean there is
    // no value. "size=" still counts as having one, though empty.
    std::string_view tagName = view.substr(0, view.find('='));
    bool hasValue = tagName.size() != view.size();
    value = hasValue ? std::string(Unquote(view.substr(tagName.size() + 1))) : std::string();
    if (tagName == "b") {
        kind = TagKind::Bold;
    } else if (tagName == "i") {
        kind = TagKind::Italic;
    } else if (tagName == "color") {
        kind = TagKind::Color;
    } else if (tagName == "size") {
        kind = TagKind::Size;
    } else {
        return false;
    }
    // Closing tags take no value, color and size need one, and b and i must not have one. So
    // "</color=red>", "<color>" and "<b=1>" are all refused.
    if (closing ? hasValue : (hasValue != (kind == TagKind::Color || kind == TagKind::Size))) {
        return false;
    }
    end = close + 1;
    return true;
}

} // namespace

// Writes `out` only on success. ParseRichText relies on this, since it passes its current colour
// directly and a bad value must leave that untouched.
bool ParseTagColor(std::string_view value, Color& out) {
    value = Unquote(value);
    if (!value.empty() && value[0] == '#') {
        std::string_view hex = value.substr(1);
        if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) {
            return false;
        }
        uint32_t v = 0;
        auto [ptr, error] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
        // from_chars stops quietly at the first character that is no hex digit, so the end pointer
        // has to be checked too, or "12G" would pass. Eight digits just fill the 32 bits.
        if (error != std::errc() || ptr != hex.data() + hex.size()) {
            return false;
        }
        if (hex.size() <= 4) {
            // #RGB(A): each digit doubled.
            uint32_t expanded = 0;
            int digits = static_cast<int>(hex.size());
            for (int i = 0; i < digits; ++i) {
                // Multiplying by 17 repeats the digit: 0xA * 17 = 0xAA. "#F0A" becomes 0xFF00AA
                // here and 0xFF00AAFF once the opaque alpha is added below; four digits bring
                // their own alpha.
                uint32_t d = (v >> ((digits - 1 - i) * 4)) & 0xF;
                expanded = (expanded << 8) | (d * 17);
            }
            v = digits == 3 ? (expanded << 8) | 0xFF : expanded;
        } else if (hex.size() == 6) {
            v = (v << 8) | 0xFF;
        }
        out = FromRgba(v);
        return true;
    }
    std::string lower(value);
    for (char& c : lower) {
        // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
        // above 0x7F may be as plain char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const NamedColor& named : NamedColors) {
        if (named.name == lower) {
            out = FromRgba(named.rgba);
            return true;
        }
    }
    return false;
}

std::vector<TextRun> ParseRichText(std::string_view utf8, Color baseColor, FontStyle baseStyle, bool richText) {
    std::u32string text = DecodeUtf8(utf8);
    std::vector<TextRun> runs;
    Color color = baseColor;
    bool bold = baseStyle == FontStyle::Bold || baseStyle == FontStyle::BoldAndItalic;
    bool italic = baseStyle == FontStyle::Italic || baseStyle == FontStyle::BoldAndItalic;
    int size = 0;
    // A run is created only when there is a character to put in it, so no run is empty. Comparing
    // the style, not tag boundaries, merges neighbours: "a<b></b>b" gives the single run "ab".
    auto append = [&](char32_t c) {
        if (runs.empty() || !(runs.back().color == color) || runs.back().bold != bold || runs.back().italic != italic ||
            runs.back().size != size) {
            runs.push_back({{}, color, bold, italic, size});
        }
        runs.back().text += c;
    };
    std::vector<OpenTag> open;
    for (size_t i = 0; i < text.size();) {
        if (richText && text[i] == U'<') {
            size_t end = 0;
            bool closing = false;
            TagKind kind{};
            std::string value;
            if (ReadTag(text, i, end, closing, kind, value)) {
                bool applied = false;
                if (closing) {
                    // A closing tag must match the innermost open one. In "<b><i>x</b>" the "</b>"
                    // stays as text, and both styles remain on.
                    if (!open.empty() && open.back().kind == kind) {
                        color = open.back().color;
                        bold = open.back().bold;
                        italic = open.back().italic;
                        size = open.back().size;
                        open.pop_back();
                        applied = true;
                    }
                } else {
                    // Saved before the switch, because the cases below change the style in place.
                    OpenTag saved{kind, color, bold, italic, size};
                    switch (kind) {
                    case TagKind::Bold:
                        bold = true;
                        applied = true;
                        break;
                    case TagKind::Italic:
                        italic = true;
                        applied = true;
                        break;
                    case TagKind::Color:
                        applied = ParseTagColor(value, color);
                        break;
                    case TagKind::Size: {
                        int parsed = 0;
                        auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
                        // The whole value must be a number from 1 to 500, so "12px", "0" and "501"
                        // are refused.
                        if (error == std::errc() && ptr == value.data() + value.size() && parsed > 0 && parsed <= 500) {
                            size = parsed;
                            applied = true;
                        }
                        break;
                    }
                    }
                    // A refused opening tag is not pushed, so its closing tag finds no partner
                    // either: "<size=0>x</size>" alone comes out exactly as written.
                    if (applied) {
                        open.push_back(saved);
                    }
                }
                if (applied) {
                    i = end;
                    continue;
                }
            }
        }
        // Only this one character is taken as text, even after a refused tag, so a real tag
        // starting further along is still found.
        append(text[i]);
        ++i;
    }
    return runs;
}

std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto byte = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length. Continuation bytes and bytes from
        // 0xF8 up give 0, and are replaced just like a sequence cut off by the end of the string.
        int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + static_cast<size_t>(length) > s.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. For E2 82 AC, cp goes 0x2, 0x82, 0x20AC.
        char32_t cp = length == 1 ? byte : byte & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += U'\uFFFD';
            // Steps over one byte rather than the claimed length, so an intact character right
            // after a broken lead byte is not lost.
            ++i;
            continue;
        }
        out += cp;
        i += static_cast<size_t>(length);
    }
    return out;
}

// The limits follow from the payload: two bytes carry 11 bits, three carry 16, and four take the
// rest. The caller must pass a code point no higher than 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        AppendUtf8(out, cp);
    }
    return out;
}

} // namespace ob
