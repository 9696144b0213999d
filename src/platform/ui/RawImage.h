#pragma once

#include "platform/ui/Graphic.h"

#include <memory>

namespace ob {

// A texture drawn over the rectangle, its part given by uvRect (fractions of the texture; y from
// the texture's top row, as Texture2D stores it).
class RawImage final : public Graphic {
    OB_COMPONENT(RawImage)

    RawImage() = default;
    RawImage(const RawImage& other) = default;

    std::shared_ptr<const Texture2D> GetTexture() const { return texture; }
    void SetTexture(std::shared_ptr<const Texture2D> value);
    UIRect GetUVRect() const { return uvRect; }
    void SetUVRect(UIRect value);
    // Sizes the rectangle to the texture's pixels times the uv rect.
    void SetNativeSize();

    std::shared_ptr<const Texture2D> MainTexture() const override { return texture; }
    float PreferredWidth() const override;
    float PreferredHeight() const override;

protected:
    void OnPopulateMesh(UIMesh& mesh, const UIRect& rect) override;

private:
    std::shared_ptr<const Texture2D> texture;
    UIRect uvRect{0.0f, 0.0f, 1.0f, 1.0f};
};

} // namespace ob
