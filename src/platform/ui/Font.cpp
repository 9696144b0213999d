/*
 * Rasterises glyphs with FreeType on first use and packs them in rows into one atlas texture,
 * which doubles in height until it reaches its limit and is then wiped. GetGlyph picks a face
 * through Face, reserves a spot through Place and copies the coverage there, while Advance and
 * GetMetrics measure without touching the atlas. Each growth or wipe raises the generation, which
 * tells holders of texture coordinates to build them again.
 */
#include "platform/ui/Font.h"

#include "platform/core/Log.h"
#include "platform/render/Texture2D.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace ob {

namespace {

constexpr int InitialAtlasSize = 512;
constexpr int MaxAtlasSize = 4096;
constexpr int Padding = 1;
// The white block in the atlas's top-left corner.
constexpr int WhiteBlock = 4;

std::shared_ptr<Font> defaultFont;
// Remembers a failed attempt too, so a missing font is looked up and logged once until
// ResetDefault.
bool defaultTried = false;

// The enum order must match the path list in Load and the faces array: 0 regular, 1 bold, 2
// italic, 3 bold italic.
int StyleIndex(FontStyle style) { return static_cast<int>(style); }

// Packs code point, size and style into separate bits. Callers clamp the size to 512 first, which
// keeps it below bit 24: 'A' (65) at size 16 in bold gives 65 * 2^24 + 16 * 16 + 1 = 1090519297.
uint64_t GlyphKey(char32_t codepoint, int size, FontStyle style) {
    return (static_cast<uint64_t>(codepoint) << 24) | (static_cast<uint64_t>(size) << 4) | static_cast<uint64_t>(style);
}

} // namespace

std::shared_ptr<Font> Font::Load(std::string fontName, const std::string& regularPath, const std::string& boldPath,
                                 const std::string& italicPath, const std::string& boldItalicPath) {
    std::shared_ptr<Font> font(new Font());
    font->name = std::move(fontName);
    if (FT_Init_FreeType(&font->library) != 0) {
        Log::Error("UI", "FreeType did not start");
        // The destructor still runs on this early return and must not shut down a library that
        // never started.
        font->library = nullptr;
        return nullptr;
    }
    const std::string* paths[4] = {&regularPath, &boldPath, &italicPath, &boldItalicPath};
    for (int i = 0; i < 4; ++i) {
        if (paths[i]->empty()) {
            continue;
        }
        if (FT_New_Face(font->library, paths[i]->c_str(), 0, &font->faces[i]) != 0) {
            // A null entry makes Face choose another face; only the regular one is indispensable,
            // since it is the last fallback.
            font->faces[i] = nullptr;
            if (i == 0) {
                Log::Error("UI", "cannot read the font file '{}'", *paths[i]);
                return nullptr;
            }
            Log::Warning("UI", "cannot read the font file '{}'; the regular face stands in", *paths[i]);
        }
    }
    font->atlas = std::make_shared<Texture2D>(InitialAtlasSize, InitialAtlasSize);
    font->atlas->name = font->name + " atlas";
    font->atlas->wrapMode = TextureWrapMode::Clamp;
    font->ClearAtlas();
    return font;
}

std::shared_ptr<Font> Font::Default() {
    if (defaultFont || defaultTried) {
        return defaultFont;
    }
    defaultTried = true;
    const std::filesystem::path dir = "/usr/share/fonts/truetype/dejavu";
    auto path = [&](const char* file) {
        std::filesystem::path p = dir / file;
        return std::filesystem::exists(p) ? p.string() : std::string();
    };
    std::string regular = path("DejaVuSans.ttf");
    if (regular.empty()) {
        Log::Error("UI", "the interface font DejaVu Sans is not installed (package fonts-dejavu-core)");
        return nullptr;
    }
    defaultFont = Load("DejaVu Sans", regular, path("DejaVuSans-Bold.ttf"), path("DejaVuSans-Oblique.ttf"),
                       path("DejaVuSans-BoldOblique.ttf"));
    return defaultFont;
}

void Font::ResetDefault() {
    defaultFont.reset();
    defaultTried = false;
}

Font::~Font() {
    // Faces go before the library, because FT_Done_FreeType also destroys faces still open and a
    // later FT_Done_Face would touch freed memory.
    for (FT_Face face : faces) {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
    }
    if (library != nullptr) {
        FT_Done_FreeType(library);
    }
}

FT_Face Font::Face(FontStyle style, int pixelSize) {
    int index = StyleIndex(style);
    if (faces[index] == nullptr) {
        // Bold-italic falls back to bold, then to regular.
        index = (style == FontStyle::BoldAndItalic && faces[1] != nullptr) ? 1 : 0;
    }
    FT_Face face = faces[index];
    // A face holds one size at a time, so it is switched only when the request differs. The size
    // is remembered for the face really used: bold falling back to regular shares entry 0.
    if (faceSize[index] != pixelSize) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
        faceSize[index] = pixelSize;
    }
    return face;
}

bool Font::HasGlyph(char32_t codepoint) const { return FT_Get_Char_Index(faces[0], codepoint) != 0; }

Font::Metrics Font::GetMetrics(int pixelSize, FontStyle style) {
    pixelSize = std::clamp(pixelSize, 1, 512);
    uint64_t key = GlyphKey(0, pixelSize, style);
    if (auto it = metrics.find(key); it != metrics.end()) {
        return it->second;
    }
    FT_Face face = Face(style, pixelSize);
    Metrics m;
    // FreeType gives these in 26.6 fixed point, 64 units to a pixel: 1216 becomes 19.0.
    m.ascender = static_cast<float>(face->size->metrics.ascender) / 64.0f;
    m.descender = static_cast<float>(face->size->metrics.descender) / 64.0f;
    m.lineHeight = static_cast<float>(face->size->metrics.height) / 64.0f;
    metrics.emplace(key, m);
    return m;
}

float Font::Kerning(char32_t left, char32_t right, int pixelSize, FontStyle style) {
    pixelSize = std::clamp(pixelSize, 1, 512);
    FT_Face face = Face(style, pixelSize);
    if (!FT_HAS_KERNING(face)) {
        return 0.0f;
    }
    FT_Vector delta{0, 0};
    FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right), FT_KERNING_DEFAULT, &delta);
    return static_cast<float>(delta.x) / 64.0f;
}

float Font::Advance(char32_t codepoint, int pixelSize, FontStyle style) {
    pixelSize = std::clamp(pixelSize, 1, 512);
    uint64_t key = GlyphKey(codepoint, pixelSize, style);
    if (auto it = advances.find(key); it != advances.end()) {
        return it->second;
    }
    // A rasterised glyph already holds the advance. The copy in advances outlives an atlas wipe,
    // which empties only the glyph cache.
    if (auto it = glyphs.find(key); it != glyphs.end()) {
        return advances.emplace(key, it->second.advance).first->second;
    }
    FT_Face face = Face(style, pixelSize);
    float advance = 0.0f;
    // The same hinting as the rasterised glyph, so that measured and drawn text agree.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, codepoint), FT_LOAD_TARGET_LIGHT) == 0) {
        advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
    }
    return advances.emplace(key, advance).first->second;
}

// The reference survives the adding of later glyphs but not an atlas wipe, which empties the map;
// use or copy it before asking for another glyph.
const Font::Glyph& Font::GetGlyph(char32_t codepoint, int pixelSize, FontStyle style) {
    pixelSize = std::clamp(pixelSize, 1, 512);
    uint64_t key = GlyphKey(codepoint, pixelSize, style);
    if (auto it = glyphs.find(key); it != glyphs.end()) {
        return it->second;
    }
    FT_Face face = Face(style, pixelSize);
    Glyph glyph;
    FT_UInt index = FT_Get_Char_Index(face, codepoint);
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
        FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.advance = static_cast<float>(slot->advance.x) / 64.0f;
        glyph.bearingX = static_cast<float>(slot->bitmap_left);
        glyph.bearingY = static_cast<float>(slot->bitmap_top);
        glyph.width = static_cast<int>(bitmap.width);
        glyph.height = static_cast<int>(bitmap.rows);
        // A space has an empty bitmap: it takes no atlas room and keeps its advance.
        if (glyph.width > 0 && glyph.height > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            int x = 0;
            int y = 0;
            if (!Place(glyph.width, glyph.height, x, y)) {
                glyph.width = 0;
                glyph.height = 0;
            } else {
                glyph.atlasX = x;
                glyph.atlasY = y;
                // Fetched only after Place, which may have resized the atlas.
                std::vector<uint8_t>& pixels = atlas->Pixels();
                const int stride = atlas->Width() * 4;
                for (int row = 0; row < glyph.height; ++row) {
                    const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
                    uint8_t* dst = pixels.data() + static_cast<size_t>(y + row) * static_cast<size_t>(stride) +
                                   static_cast<size_t>(x) * 4;
                    for (int col = 0; col < glyph.width; ++col) {
                        dst[col * 4 + 3] = src[col];
                    }
                }
                atlas->Apply();
            }
        } else {
            glyph.width = 0;
            glyph.height = 0;
        }
    }
    // Inserted last, because Place may have emptied the map while finding room.
    return glyphs.emplace(key, glyph).first->second;
}

bool Font::Place(int width, int height, int& x, int& y) {
    const int w = width + Padding;
    const int h = height + Padding;
    if (w > MaxAtlasSize || h > MaxAtlasSize) {
        return false;
    }
    // For a glyph that fits the width, the longest course is three doublings from 512 to 4096, one
    // wipe and then the placement, well within eight attempts.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // A glyph that overruns the row starts a new one below the tallest glyph so far: at shelfX
        // 500 in a 512 wide atlas, a 20 pixel glyph needs 21, would reach 521 and moves down.
        if (shelfX + w > atlas->Width()) {
            shelfY += shelfHeight;
            shelfX = 0;
            shelfHeight = 0;
        }
        if (shelfY + h <= atlas->Height() && shelfX + w <= atlas->Width()) {
            x = shelfX;
            y = shelfY;
            shelfX += w;
            shelfHeight = std::max(shelfHeight, h);
            return true;
        }
        if (atlas->Height() < MaxAtlasSize) {
            Grow();
        } else {
            // Full at the largest size: start over; text still on screen rebuilds its glyphs.
            ClearAtlas();
            glyphs.clear();
        }
    }
    return false;
}

void Font::Grow() {
    std::vector<uint8_t> old = atlas->Pixels();
    int width = atlas->Width();
    int height = atlas->Height();
    atlas->Resize(width, height * 2);
    // Rows are stored from the top, so the old image is the top half of the new one.
    std::memcpy(atlas->Pixels().data(), old.data(), old.size());
    // A glyph at row 100 keeps its place, but its v drops from 100/512 to 100/1024 on the first
    // growth, so older texture coordinates no longer match.
    ++generation;
}

// Leaves the glyph cache alone; the caller must empty it, as Place does, or cached glyphs would
// point at erased pixels.
void Font::ClearAtlas() {
    std::vector<uint8_t>& pixels = atlas->Pixels();
    const int width = atlas->Width();
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 255;
        pixels[i + 1] = 255;
        pixels[i + 2] = 255;
        pixels[i + 3] = 0;
    }
    for (int y = 0; y < WhiteBlock; ++y) {
        for (int x = 0; x < WhiteBlock; ++x) {
            pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4 + 3] = 255;
        }
    }
    // Packing restarts beside the white block at x 5, and the first row counts as 5 tall, so the
    // next row cannot overwrite the block.
    shelfX = WhiteBlock + Padding;
    shelfY = 0;
    shelfHeight = WhiteBlock + Padding;
    atlas->Apply();
    ++generation;
}

// Aims at the block's centre, 2 texels in, so that filtering blends white with white: 2/512 at the
// initial size.
float Font::WhiteU() const { return (WhiteBlock * 0.5f) / static_cast<float>(atlas->Width()); }

float Font::WhiteV() const { return (WhiteBlock * 0.5f) / static_cast<float>(atlas->Height()); }

} // namespace ob
