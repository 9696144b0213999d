#include "platform/render/Texture2D.h"

#include <algorithm>

namespace ob {

Texture2D::Texture2D(int w, int h) : width(std::max(w, 1)), height(std::max(h, 1)) {
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
}

void Texture2D::SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return;
    }
    size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    pixels[at] = r;
    pixels[at + 1] = g;
    pixels[at + 2] = b;
    pixels[at + 3] = a;
}

void Texture2D::Resize(int newWidth, int newHeight) {
    width = std::max(newWidth, 1);
    height = std::max(newHeight, 1);
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    ++version;
}

} // namespace ob
