/*
 * Turns a string into glyph quads, line boxes and caret positions inside a rectangle. Text is
 * flattened into one record per code point with its advance and kerning, cut into line spans,
 * given a height per line and then placed by alignment. Best fit runs the steps before placement
 * at trial sizes, and measuring uses them without placing anything. Fetching glyphs can change the
 * font's atlas, so the public entry point compares atlas generations around each layout and
 * repeats it when they differ.
 */
#include "platform/ui/TextGenerator.h"

#include "platform/render/Texture2D.h"
#include "platform/ui/RichText.h"

#include <algorithm>
#include <cmath>

namespace ob::TextGenerator {

namespace {

// The size in canvas units decides the line height, while pixelSize is what the font is asked for.
// Keeping both lets a line find its largest size without converting back from rounded pixels.
struct Char {
    char32_t cp;
    Color32 color;
    FontStyle style;
    int size;
    int pixelSize;
    // Canvas units: kerning with the previous character, then the advance.
    float kern;
    float advance;
};

struct Span {
    int first;
    int count;
    // Where the next line starts (count excludes the break character and hanging spaces).
    int next;
    float width;
};

FontStyle StyleOf(bool bold, bool italic) {
    if (bold && italic) {
        return FontStyle::BoldAndItalic;
    }
    return bold ? FontStyle::Bold : italic ? FontStyle::Italic : FontStyle::Normal;
}

int PixelSize(int size, float scale) {
    return std::max(1, static_cast<int>(std::lround(static_cast<float>(size) * scale)));
}

std::vector<Char> Flatten(std::string_view text, const TextSettings& s, int baseSize) {
    std::vector<Char> chars;
    Font& font = *s.font;
    // The floor keeps the divisions by scale finite when the factor is zero or negative. The other
    // functions apply the same floor, so their units agree.
    float scale = std::max(s.scaleFactor, 0.01f);
    for (const TextRun& run : ParseRichText(text, s.color, s.fontStyle, s.richText)) {
        Color32 color = Color32::From(run.color);
        FontStyle style = StyleOf(run.bold, run.italic);
        // Only runs without a size of their own follow baseSize, so best fit leaves explicitly
        // sized runs as they are.
        int size = run.size > 0 ? run.size : baseSize;
        int pixels = PixelSize(size, scale);
        for (char32_t cp : run.text) {
            Char c{cp, color, style, size, pixels, 0.0f, 0.0f};
            if (cp != U'\n') {
                // Measured at the rasterised size and divided back, so widths match the drawn
                // glyphs: size 14 at scale 1.5 is asked for at 21 pixels, and an advance of 12
                // pixels becomes 8 units.
                c.advance = font.Advance(cp, pixels, style) / scale;
                if (!chars.empty()) {
                    const Char& prev = chars.back();
                    // Kerning needs both characters in the same style and pixel size. Colour is
                    // not compared, so recolouring part of a word keeps its spacing.
                    if (prev.cp != U'\n' && prev.style == style && prev.pixelSize == pixels) {
                        c.kern = font.Kerning(prev.cp, cp, pixels, style) / scale;
                    }
                }
            }
            chars.push_back(c);
        }
    }
    return chars;
}

float SpanWidth(const std::vector<Char>& chars, int first, int end) {
    // Spaces at the end of a line hang outside it.
    while (end > first && chars[static_cast<size_t>(end - 1)].cp == U' ') {
        --end;
    }
    float width = 0.0f;
    for (int i = first; i < end; ++i) {
        // The first character's kerning refers to a character on the line before, so it does not
        // count here.
        width += (i > first ? chars[static_cast<size_t>(i)].kern : 0.0f) + chars[static_cast<size_t>(i)].advance;
    }
    return width;
}

// Greedy breaking: each pass takes as many characters as fit from start, then continues at next.
// At least one span comes back, even for empty text, and with wrap off only '\n' ends a line.
std::vector<Span> BreakLines(const std::vector<Char>& chars, bool wrap, float width) {
    std::vector<Span> lines;
    const int n = static_cast<int>(chars.size());
    int start = 0;
    while (true) {
        float x = 0.0f;
        int lastSpace = -1;
        int end = n;
        int next = n;
        for (int j = start; j < n; ++j) {
            const Char& c = chars[static_cast<size_t>(j)];
            if (c.cp == U'\n') {
                end = j;
                next = j + 1;
                break;
            }
            float w = (j > start ? c.kern : 0.0f) + c.advance;
            // A space never triggers a break, and j > start puts at least one character on a line,
            // so the loop advances even at width 0. With 10-unit characters and width 25, "ab cd"
            // reaches c at x = 30, goes back to the space at index 2 and starts the next line at
            // index 3.
            if (wrap && j > start && c.cp != U' ' && x + w > width + 0.001f) {
                // Without a space on this line the word itself is split before j. In a row of
                // spaces only the last is left out of the count; SpanWidth drops the others from
                // the width.
                if (lastSpace >= start) {
                    end = lastSpace;
                    next = lastSpace + 1;
                } else {
                    end = j;
                    next = j;
                }
                break;
            }
            if (c.cp == U' ') {
                lastSpace = j;
            }
            x += w;
        }
        lines.push_back({start, end - start, next, SpanWidth(chars, start, end)});
        // Comparing end with n tells a closing break from text that ran out: "a\n" finishes with
        // end 1 and next 2 for n = 2, while "ab" has both at 2.
        if (next >= n) {
            // A closing line break opens one more, empty line.
            if (next == n && end < n && n > 0) {
                lines.push_back({n, 0, n, 0.0f});
            }
            break;
        }
        start = next;
    }
    return lines;
}

struct LineMetrics {
    float height;
    float ascender;
};

// The largest character size on the line sets its height, and a line without characters uses
// baseSize. Metrics are read in the Normal style, so bold or italic runs do not change the line
// height.
LineMetrics MetricsOf(Font& font, const std::vector<Char>& chars, const Span& span, int baseSize, float scale) {
    int size = 0;
    for (int i = span.first; i < span.first + span.count; ++i) {
        size = std::max(size, chars[static_cast<size_t>(i)].size);
    }
    if (size == 0) {
        size = baseSize;
    }
    Font::Metrics m = font.GetMetrics(PixelSize(size, scale), FontStyle::Normal);
    return {m.lineHeight / scale, m.ascender / scale};
}

// Height of the lines [0, count) stacked with the spacing.
float StackHeight(const std::vector<LineMetrics>& metrics, size_t count, float spacing) {
    float h = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        // Spacing stretches the step to the next line but not the last line's own box: two lines
        // of height 20 at spacing 1.5 give 30 + 20 = 50.
        h += i + 1 < count ? metrics[i].height * spacing : metrics[i].height;
    }
    return h;
}

bool Fits(std::string_view text, const TextSettings& s, int size) {
    std::vector<Char> chars = Flatten(text, s, size);
    bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap;
    std::vector<Span> lines = BreakLines(chars, wrap, s.extents.x);
    std::vector<LineMetrics> metrics;
    float widest = 0.0f;
    for (const Span& line : lines) {
        metrics.push_back(MetricsOf(*s.font, chars, line, size, std::max(s.scaleFactor, 0.01f)));
        widest = std::max(widest, line.width);
    }
    // Width is tested only without wrapping, since wrapped text answers a narrow rectangle with
    // more lines and so more height.
    if (!wrap && widest > s.extents.x + 0.001f) {
        return false;
    }
    return StackHeight(metrics, metrics.size(), s.lineSpacing) <= s.extents.y + 0.001f;
}

// Binary search, which relies on a size failing whenever a smaller one fails. The lower limit is
// returned even when it does not fit, and a minimum above the maximum collapses the range to the
// maximum, though not below 1.
int BestFitSize(std::string_view text, const TextSettings& s) {
    int lo = std::max(1, std::min(s.bestFitMinSize, s.bestFitMaxSize));
    int hi = std::max(lo, s.bestFitMaxSize);
    if (!Fits(text, s, lo)) {
        return lo;
    }
    while (lo < hi) {
        // Rounding up is needed for progress: with lo 10 and hi 11, rounding down would test 10
        // and set lo to 10 forever.
        int mid = (lo + hi + 1) / 2;
        if (Fits(text, s, mid)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

// Expects a fresh layout, because quads and lines are appended and the width only grows.
void Place(std::string_view text, const TextSettings& s, TextLayout& out) {
    Font& font = *s.font;
    float scale = std::max(s.scaleFactor, 0.01f);
    int size = s.bestFit ? BestFitSize(text, s) : s.fontSize;
    out.fontSizeUsed = size;
    std::vector<Char> chars = Flatten(text, s, size);
    const int n = static_cast<int>(chars.size());
    out.characterCount = n;
    std::vector<Span> lines = BreakLines(chars, s.horizontalOverflow == HorizontalWrapMode::Wrap, s.extents.x);
    std::vector<LineMetrics> metrics;
    for (const Span& line : lines) {
        metrics.push_back(MetricsOf(font, chars, line, size, scale));
        out.width = std::max(out.width, line.width);
    }
    out.height = StackHeight(metrics, metrics.size(), s.lineSpacing);

    size_t shown = lines.size();
    if (s.verticalOverflow == VerticalWrapMode::Truncate) {
        shown = 0;
        // Counts whole lines from the top while their stack fits; if the first is already too
        // tall, none is shown.
        while (shown < lines.size() && StackHeight(metrics, shown + 1, s.lineSpacing) <= s.extents.y + 0.01f) {
            ++shown;
        }
        out.truncated = shown < lines.size();
    }
    // Depends on the order of the TextAnchor values, three columns per row: MiddleRight is 5, so
    // the column 5 % 3 = 2 gives 1.0 and the row 5 / 3 = 1 gives 0.5.
    const int anchor = static_cast<int>(s.alignment);
    const float alignX = static_cast<float>(anchor % 3) * 0.5f;
    const float alignY = static_cast<float>(anchor / 3) * 0.5f;
    // With y pointing up, a 40-unit stack centred in a height of 100 starts at -(100 - 40) * 0.5 =
    // -30.
    const float blockTop = -(s.extents.y - StackHeight(metrics, shown, s.lineSpacing)) * alignY;

    out.caretPositions.assign(static_cast<size_t>(n) + 1, Vector2(0.0f));
    out.caretLines.assign(static_cast<size_t>(n) + 1, -1);
    const float atlasW = static_cast<float>(font.Atlas()->Width());
    const float atlasH = static_cast<float>(font.Atlas()->Height());
    // Rounds to whole window pixels: at scale 2, 3.3 becomes 7 / 2 = 3.5.
    auto snap = [scale](float v) { return std::round(v * scale) / scale; };

    float top = blockTop;
    for (size_t li = 0; li < shown; ++li) {
        const Span& span = lines[li];
        TextLine line;
        line.firstChar = span.first;
        line.charCount = span.count;
        line.top = top;
        line.height = metrics[li].height;
        line.width = span.width;
        line.x = (s.extents.x - span.width) * alignX;
        const float baseline = snap(top - metrics[li].ascender);
        float pen = line.x;
        for (int i = span.first; i < span.first + span.count; ++i) {
            const Char& c = chars[static_cast<size_t>(i)];
            if (i > span.first) {
                pen += c.kern;
            }
            out.caretPositions[static_cast<size_t>(i)] = {pen, top};
            out.caretLines[static_cast<size_t>(i)] = static_cast<int>(li);
            Font::Glyph glyph = font.GetGlyph(c.cp, c.pixelSize, c.style);
            if (glyph.width > 0 && glyph.height > 0) {
                TextGlyphQuad quad;
                // Only the quad is snapped; the pen keeps its exact value so rounding does not add
                // up along the line.
                float x = snap(pen + glyph.bearingX / scale);
                quad.min = {x, baseline + (glyph.bearingY - static_cast<float>(glyph.height)) / scale};
                quad.max = {x + static_cast<float>(glyph.width) / scale, baseline + glyph.bearingY / scale};
                quad.uvMin = {static_cast<float>(glyph.atlasX) / atlasW,
                              static_cast<float>(glyph.atlasY + glyph.height) / atlasH};
                quad.uvMax = {static_cast<float>(glyph.atlasX + glyph.width) / atlasW,
                              static_cast<float>(glyph.atlasY) / atlasH};
                quad.color = c.color;
                quad.charIndex = i;
                out.quads.push_back(quad);
            }
            pen += c.advance;
        }
        // The break character and hanging spaces put the caret at the line's end.
        int end = li + 1 < lines.size() ? lines[li + 1].first : n + 1;
        // The last line runs to n + 1 to cover the caret after the text. Earlier lines stop where
        // the next begins, even if that one is truncated, so hidden characters keep line -1.
        for (int i = span.first + span.count; i < end; ++i) {
            out.caretPositions[static_cast<size_t>(i)] = {pen, top};
            out.caretLines[static_cast<size_t>(i)] = static_cast<int>(li);
        }
        out.lines.push_back(line);
        top -= metrics[li].height * s.lineSpacing;
    }
    // Reached only when the single empty line was itself truncated; otherwise the loop has already
    // set this caret.
    if (shown == 0 && n == 0) {
        // Empty text: the caret stands where the first line would begin.
        float x = s.extents.x * alignX;
        float h = metrics.empty() ? 0.0f : metrics[0].height;
        out.caretPositions[0] = {x, -(s.extents.y - h) * alignY};
        out.caretLines[0] = 0;
    }
}

} // namespace

TextLayout Generate(std::string_view text, const TextSettings& s) {
    TextLayout out;
    if (!s.font) {
        return out;
    }
    // Rasterising may grow the atlas and move every glyph's texture coordinates; lay out again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Read before Place, because measuring as well as glyph fetching happens in there.
        uint64_t generation = s.font->AtlasGeneration();
        out = TextLayout{};
        Place(text, s, out);
        out.atlasGeneration = s.font->AtlasGeneration();
        if (out.atlasGeneration == generation) {
            break;
        }
    }
    return out;
}

// Uses fontSize even when bestFit is set. Lines are broken twice: without wrapping for the width,
// then at wrapWidth for the height.
Vector2 Measure(std::string_view text, const TextSettings& s, float wrapWidth) {
    if (!s.font) {
        return Vector2(0.0f);
    }
    float scale = std::max(s.scaleFactor, 0.01f);
    std::vector<Char> chars = Flatten(text, s, s.fontSize);
    float width = 0.0f;
    for (const Span& line : BreakLines(chars, false, 0.0f)) {
        width = std::max(width, line.width);
    }
    bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap && std::isfinite(wrapWidth);
    std::vector<LineMetrics> metrics;
    for (const Span& line : BreakLines(chars, wrap, wrapWidth)) {
        metrics.push_back(MetricsOf(*s.font, chars, line, s.fontSize, scale));
    }
    return {width, StackHeight(metrics, metrics.size(), s.lineSpacing)};
}

} // namespace ob::TextGenerator
