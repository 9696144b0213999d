#pragma once

#include "platform/core/Math.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace ob {

// A colour with 8-bit channels, the form vertices carry.
struct Color32 {
    uint8_t r = 255, g = 255, b = 255, a = 255;

    static Color32 From(const Color& c) {
        auto channel = [](float v) { return static_cast<uint8_t>(std::lround(Mathf::Clamp01(v) * 255.0f)); };
        return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
    }
    bool operator==(const Color32&) const = default;
};

// The geometry a graphic builds in its own local space (canvas units, +y up); the interface system
// turns it into window pixels when the graphic moves.
struct UIMesh {
    struct Vertex {
        Vector2 position;
        Vector2 uv;
        Color32 color;
    };

    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;

    void Clear() {
        vertices.clear();
        indices.clear();
    }
    uint32_t AddVertex(Vector2 position, Vector2 uv, Color32 color) {
        vertices.push_back({position, uv, color});
        return static_cast<uint32_t>(vertices.size() - 1);
    }
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c) {
        indices.push_back(a);
        indices.push_back(b);
        indices.push_back(c);
    }
    // An axis-aligned quad; uvMin goes with the bottom-left corner.
    void AddQuad(Vector2 min, Vector2 max, Vector2 uvMin, Vector2 uvMax, Color32 color) {
        uint32_t i = AddVertex(min, uvMin, color);
        AddVertex({min.x, max.y}, {uvMin.x, uvMax.y}, color);
        AddVertex(max, uvMax, color);
        AddVertex({max.x, min.y}, {uvMax.x, uvMin.y}, color);
        AddTriangle(i, i + 1, i + 2);
        AddTriangle(i + 2, i + 3, i);
    }
};

} // namespace ob
