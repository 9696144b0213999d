#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace ob {

class Texture2D;

enum class FontStyle : uint8_t { Normal, Bold, Italic, BoldAndItalic };

// A font family read with FreeType (one file per style) whose glyphs are rasterised on demand into
// one atlas texture shared by every size and style: white pixels with the coverage in alpha. The
// atlas keeps a small white block at its corner so that untextured graphics can be drawn with it
// in the same batch. Main thread only.
class Font {
public:
    // One rasterised glyph; sizes and offsets in pixels of the requested size.
    struct Glyph {
        int atlasX = 0;
        int atlasY = 0;
        int width = 0;
        int height = 0;
        // From the pen position on the baseline to the bitmap's left edge and top edge (+y up).
        float bearingX = 0.0f;
        float bearingY = 0.0f;
        float advance = 0.0f;
    };
    // Pixels at the requested size; descender is negative.
    struct Metrics {
        float ascender = 0.0f;
        float descender = 0.0f;
        float lineHeight = 0.0f;
    };

    // Styles without a file fall back to the regular face. Null, with a log line, when the regular
    // file cannot be read.
    static std::shared_ptr<Font> Load(std::string name, const std::string& regularPath,
                                      const std::string& boldPath = {}, const std::string& italicPath = {},
                                      const std::string& boldItalicPath = {});
    // DejaVu Sans (fonts-dejavu-core), with its bold and oblique faces; has Latin and Cyrillic.
    // Null (logged once) when the font is not installed.
    static std::shared_ptr<Font> Default();
    // Forgets the default font (tests).
    static void ResetDefault();

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const std::string& Name() const { return name; }
    // The glyph of a code point at a pixel size (clamped to 1..512); the face's missing-glyph box
    // for code points it lacks.
    const Glyph& GetGlyph(char32_t codepoint, int pixelSize, FontStyle style);
    bool HasGlyph(char32_t codepoint) const;
    // The pen advance of a code point at a pixel size, without rasterising it.
    float Advance(char32_t codepoint, int pixelSize, FontStyle style);
    Metrics GetMetrics(int pixelSize, FontStyle style);
    // Pixels to add between two glyphs at a size (usually negative or zero).
    float Kerning(char32_t left, char32_t right, int pixelSize, FontStyle style);

    const std::shared_ptr<Texture2D>& Atlas() const { return atlas; }
    // Changes whenever glyphs already handed out moved (the atlas grew or was cleared); text built
    // with an older generation must be rebuilt.
    uint64_t AtlasGeneration() const { return generation; }
    // Texture coordinates of a white texel of the atlas.
    float WhiteU() const;
    float WhiteV() const;

private:
    Font() = default;
    FT_FaceRec_* Face(FontStyle style, int pixelSize);
    bool Place(int width, int height, int& x, int& y);
    void Grow();
    void ClearAtlas();

    std::string name;
    FT_LibraryRec_* library = nullptr;
    FT_FaceRec_* faces[4] = {nullptr, nullptr, nullptr, nullptr};
    int faceSize[4] = {0, 0, 0, 0};
    std::unordered_map<uint64_t, Glyph> glyphs;
    std::unordered_map<uint64_t, Metrics> metrics;
    std::unordered_map<uint64_t, float> advances;
    std::shared_ptr<Texture2D> atlas;
    uint64_t generation = 1;
    int shelfX = 0;
    int shelfY = 0;
    int shelfHeight = 0;
};

} // namespace ob
