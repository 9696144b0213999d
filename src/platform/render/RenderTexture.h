#pragma once

#include "platform/render/Texture.h"

#include <algorithm>
#include <cstdint>

namespace ob {

// An off-screen colour target (RGBA8) with an optional depth buffer, that a camera draws into
// (Camera::targetTexture) and materials may sample. A shared asset like Texture2D.
class RenderTexture : public Texture {
public:
    // `depthBits` 0 gives no depth buffer; anything else a 24-bit one.
    RenderTexture(int width, int height, int depthBits = 24)
        : width(std::max(width, 1)), height(std::max(height, 1)), depthBits(depthBits) {}

    int Width() const { return width; }
    int Height() const { return height; }
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    int DepthBits() const { return depthBits; }
    bool HasDepth() const { return depthBits > 0; }
    // Changes the size; the next draw reallocates the target and its contents start cleared.
    void Resize(int newWidth, int newHeight) {
        width = std::max(newWidth, 1);
        height = std::max(newHeight, 1);
        ++version;
    }
    // Changes whenever the target must be (re)allocated.
    uint64_t Version() const { return version; }

private:
    int width;
    int height;
    int depthBits;
    uint64_t version = 1;
};

} // namespace ob
