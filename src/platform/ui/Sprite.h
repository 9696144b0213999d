#pragma once

#include "platform/core/Math.h"
#include "platform/ui/UIDrawList.h"

#include <memory>
#include <string>

namespace ob {

class Texture2D;

// A part of a texture that images draw, with the borders that 9-slicing keeps unstretched. A
// shared asset like the texture itself. Rect and borders are in texture pixels; the rect's origin
// is the texture's top-left pixel (Texture2D's row order).
struct Sprite {
    std::shared_ptr<const Texture2D> texture;
    UIRect rect;
    // Left, bottom, right, top borders.
    Vector4 border{0.0f};
    std::string name;

    // The whole texture, or `rect` of it.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<const Texture2D> texture);
    static std::shared_ptr<Sprite> Create(std::shared_ptr<const Texture2D> texture, UIRect rect,
                                          Vector4 border = Vector4(0.0f));

    // Texture coordinates of a point of the rect given as fractions (0, 0 bottom-left; 1, 1 top-right).
    Vector2 UV(Vector2 fraction) const;
    // Texture coordinates of a point given in pixels from the rect's bottom-left corner.
    Vector2 UVAtPixels(Vector2 pixels) const;
};

} // namespace ob
