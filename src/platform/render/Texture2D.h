#pragma once

#include "platform/core/Math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ob {

enum class FilterMode : uint8_t { Point, Bilinear, Trilinear };
enum class WrapMode : uint8_t { Repeat, Clamp };

// An RGBA8 image with its CPU pixels; the renderer uploads it when its version changes.
// Textures are shared assets (std::shared_ptr), not scene objects.
class Texture2D {
public:
    Texture2D(int width, int height);

    int Width() const { return width; }
    int Height() const { return height; }
    // Row-major from the top row, 4 bytes a pixel.
    std::vector<uint8_t>& Pixels() { return pixels; }
    const std::vector<uint8_t>& Pixels() const { return pixels; }
    void SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Resizes, keeping nothing of the old pixels (they turn transparent black).
    void Resize(int newWidth, int newHeight);
    // Marks the pixels changed so that the next draw uploads them.
    void Apply() { ++version; }
    uint64_t Version() const { return version; }

    std::string name;
    FilterMode filterMode = FilterMode::Bilinear;
    WrapMode wrapMode = WrapMode::Repeat;

private:
    int width;
    int height;
    std::vector<uint8_t> pixels;
    uint64_t version = 1;
};

} // namespace ob
