#pragma once

#include "platform/core/Math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {

class Texture2D;

// One vertex of interface geometry, in window pixels from the top-left corner.
struct UIVertex {
    Vector2 position;
    Vector2 uv;
    // Straight (not premultiplied) RGBA.
    uint8_t r, g, b, a;
};

struct UIRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// Triangles drawn with one texture (null: plain white) and an optional clip rectangle.
struct UIDrawCommand {
    std::shared_ptr<const Texture2D> texture;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    bool clipped = false;
    UIRect clip;
};

// Everything the interface draws in one frame, back to front; the renderer draws it over the 3D view
// with alpha blending and no depth test.
struct UIDrawList {
    std::vector<UIVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<UIDrawCommand> commands;

    void Clear() {
        vertices.clear();
        indices.clear();
        commands.clear();
    }
};

} // namespace ob
