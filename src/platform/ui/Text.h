#pragma once

#include "platform/ui/Font.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/TextGenerator.h"

#include <memory>
#include <string>

namespace ob {

// A text label: UTF-8 (Latin, Cyrillic, whatever the font has), with the rich-text tags of
// ParseRichText when supportRichText is on, laid out by TextGenerator in the rectangle. Glyphs are
// rasterised at the canvas's scale for sharp text. The layout is kept until the text, a setting,
// the rectangle's size or the canvas scale changes.
class Text final : public Graphic {
    OB_COMPONENT(Text)

    Text();
    Text(const Text& other) = default;

    const std::string& GetText() const { return text; }
    void SetText(std::string value);
    // The default font (DejaVu Sans) unless set.
    const std::shared_ptr<Font>& GetFont() const { return font; }
    void SetFont(std::shared_ptr<Font> value);
    int GetFontSize() const { return fontSize; }
    void SetFontSize(int value);
    FontStyle GetFontStyle() const { return fontStyle; }
    void SetFontStyle(FontStyle value);
    TextAnchor GetAlignment() const { return alignment; }
    void SetAlignment(TextAnchor value);
    HorizontalWrapMode GetHorizontalOverflow() const { return horizontalOverflow; }
    void SetHorizontalOverflow(HorizontalWrapMode value);
    VerticalWrapMode GetVerticalOverflow() const { return verticalOverflow; }
    void SetVerticalOverflow(VerticalWrapMode value);
    float GetLineSpacing() const { return lineSpacing; }
    void SetLineSpacing(float value);
    bool GetSupportRichText() const { return supportRichText; }
    void SetSupportRichText(bool value);
    bool GetResizeTextForBestFit() const { return bestFit; }
    void SetResizeTextForBestFit(bool value);
    int GetResizeTextMinSize() const { return bestFitMin; }
    void SetResizeTextMinSize(int value);
    int GetResizeTextMaxSize() const { return bestFitMax; }
    void SetResizeTextMaxSize(int value);

    // The layout of the rectangle at its current size (laid out now if needed): glyph quads, lines,
    // caret positions. Positions are relative to the rectangle's top-left corner.
    const TextLayout& GetLayout();
    // The settings the layout is made with.
    TextSettings Settings() const;

    std::shared_ptr<const Texture2D> MainTexture() const override;
    const Font* AtlasFont() const override { return font.get(); }
    // Unwrapped width; height wrapped at the current width.
    float PreferredWidth() const override;
    float PreferredHeight() const override;

protected:
    void OnPopulateMesh(UIMesh& mesh, const UIRect& rect) override;
    uint64_t MeshKey(float canvasScale) const override;

private:
    void Changed();
    float CanvasScale() const;

    std::string text;
    std::shared_ptr<Font> font;
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    float lineSpacing = 1.0f;
    bool supportRichText = true;
    bool bestFit = false;
    int bestFitMin = 10;
    int bestFitMax = 40;

    // Bumped by every change of text or setting; the caches below compare against it.
    uint64_t revision = 1;
    TextLayout layout;
    uint64_t layoutRevision = 0;
    Vector2 layoutExtents{-1.0f, -1.0f};
    float layoutScale = 0.0f;
    Color layoutColor;
    mutable uint64_t widthRevision = 0;
    mutable float widthScale = 0.0f;
    mutable float cachedWidth = 0.0f;
    mutable uint64_t heightRevision = 0;
    mutable float heightScale = 0.0f;
    mutable float heightForWidth = -1.0f;
    mutable float cachedHeight = 0.0f;
};

} // namespace ob
