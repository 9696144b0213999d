#pragma once

#include "platform/ui/Graphic.h"
#include "platform/ui/Sprite.h"

#include <memory>

namespace ob {

// A sprite (or plain colour without one) drawn over its rectangle: stretched (Simple), 9-sliced
// with the sprite's borders kept at their pixel size (Sliced; borders shrink evenly when the
// rectangle is smaller than them), or partly (Filled: horizontal, vertical or a radial sweep, by
// fillAmount from fillOrigin).
class Image final : public Graphic {
    OB_COMPONENT(Image)

    enum class Type { Simple, Sliced, Filled };
    enum class FillMethod { Horizontal, Vertical, Radial360 };
    // fillOrigin values: Horizontal 0 left, 1 right; Vertical 0 bottom, 1 top;
    // Radial360 0 bottom, 1 right, 2 top, 3 left.
    enum Origin { OriginLeft = 0, OriginRight = 1, OriginBottom = 0, OriginTop = 1 };
    enum RadialOrigin { RadialBottom = 0, RadialRight = 1, RadialTop = 2, RadialLeft = 3 };

    Image() = default;
    Image(const Image& other) = default;

    std::shared_ptr<const Sprite> GetSprite() const { return sprite; }
    void SetSprite(std::shared_ptr<const Sprite> value);
    Type GetType() const { return type; }
    void SetType(Type value);
    bool GetPreserveAspect() const { return preserveAspect; }
    void SetPreserveAspect(bool value);
    bool GetFillCenter() const { return fillCenter; }
    void SetFillCenter(bool value);
    FillMethod GetFillMethod() const { return fillMethod; }
    void SetFillMethod(FillMethod value);
    // 0..1.
    float GetFillAmount() const { return fillAmount; }
    void SetFillAmount(float value);
    bool GetFillClockwise() const { return fillClockwise; }
    void SetFillClockwise(bool value);
    int GetFillOrigin() const { return fillOrigin; }
    void SetFillOrigin(int value);
    // Divides the sliced borders' size (2: borders half as wide on screen).
    float GetPixelsPerUnitMultiplier() const { return pixelsPerUnitMultiplier; }
    void SetPixelsPerUnitMultiplier(float value);

    // Sizes the rectangle to the sprite's pixels.
    void SetNativeSize();

    std::shared_ptr<const Texture2D> MainTexture() const override;
    // The sprite's size (Simple, Filled) or its borders (Sliced).
    float PreferredWidth() const override;
    float PreferredHeight() const override;

protected:
    void OnPopulateMesh(UIMesh& mesh, const UIRect& rect) override;

private:
    void Simple(UIMesh& mesh, const UIRect& rect, Color32 c) const;
    void Sliced(UIMesh& mesh, const UIRect& rect, Color32 c) const;
    void Filled(UIMesh& mesh, const UIRect& rect, Color32 c) const;
    Vector2 UVAt(const UIRect& rect, Vector2 point) const;

    std::shared_ptr<const Sprite> sprite;
    Type type = Type::Simple;
    bool preserveAspect = false;
    bool fillCenter = true;
    FillMethod fillMethod = FillMethod::Radial360;
    float fillAmount = 1.0f;
    bool fillClockwise = true;
    int fillOrigin = 0;
    float pixelsPerUnitMultiplier = 1.0f;
};

} // namespace ob
