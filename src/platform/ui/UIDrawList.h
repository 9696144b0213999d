#pragma once

#include "platform/core/Math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {

class Texture2D;

// One vertex of interface geometry, in window pixels from the top-left corner. uv (0, 0) is the
// texture's first pixel row (Texture2D's top row), uv (1, 1) the far corner of its last row.
struct UIVertex {
    Vector2 position;
    Vector2 uv;
    // Straight (not premultiplied) RGBA.
    uint8_t r, g, b, a;
};

// An axis-aligned rectangle: (x, y) is its lowest corner in whatever frame it is given in (window
// pixels from the top-left in draw commands; y-up local units in rect transforms).
struct UIRect {
    float x = 0, y = 0, width = 0, height = 0;

    float XMax() const { return x + width; }
    float YMax() const { return y + height; }
    Vector2 Min() const { return {x, y}; }
    Vector2 Max() const { return {x + width, y + height}; }
    Vector2 Size() const { return {width, height}; }
    Vector2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    // Edges included, so that rectangles sharing an edge both answer for a point on it.
    bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
    bool Overlaps(const UIRect& o) const {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
    // The common part; width and height are zero when there is none.
    UIRect Intersect(const UIRect& o) const {
        float x0 = x > o.x ? x : o.x;
        float y0 = y > o.y ? y : o.y;
        float x1 = XMax() < o.XMax() ? XMax() : o.XMax();
        float y1 = YMax() < o.YMax() ? YMax() : o.YMax();
        return {x0, y0, x1 > x0 ? x1 - x0 : 0.0f, y1 > y0 ? y1 - y0 : 0.0f};
    }
    static UIRect MinMax(Vector2 min, Vector2 max) { return {min.x, min.y, max.x - min.x, max.y - min.y}; }
    bool operator==(const UIRect&) const = default;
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
