/*
 * Builds sprites over a shared texture and converts points of their rectangle to texture
 * coordinates. Points count upwards from the bottom-left, while texture rows count downwards, so
 * the conversion flips y.
 */
#include "platform/ui/Sprite.h"

#include "platform/render/Texture2D.h"

namespace ob {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<const Texture2D> texture) {
    UIRect rect;
    if (texture) {
        rect = {0.0f, 0.0f, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
    }
    return Create(std::move(texture), rect);
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<const Texture2D> texture, UIRect rect, Vector4 border) {
    auto sprite = std::make_shared<Sprite>();
    // The name must be read before the next line moves the texture pointer away.
    sprite->name = texture ? texture->name : std::string();
    sprite->texture = std::move(texture);
    sprite->rect = rect;
    sprite->border = border;
    return sprite;
}

Vector2 Sprite::UVAtPixels(Vector2 pixels) const {
    if (!texture) {
        // Without a texture the rectangle itself acts as the full image, and an empty side gives 0
        // instead of a division by zero.
        return {rect.width > 0.0f ? pixels.x / rect.width : 0.0f,
                rect.height > 0.0f ? 1.0f - pixels.y / rect.height : 0.0f};
    }
    float w = static_cast<float>(texture->Width());
    float h = static_cast<float>(texture->Height());
    // The rect's bottom row is the one furthest down the texture's rows.
    return {(rect.x + pixels.x) / w, (rect.y + rect.height - pixels.y) / h};
}

Vector2 Sprite::UV(Vector2 fraction) const { return UVAtPixels(fraction * rect.Size()); }

} // namespace ob
