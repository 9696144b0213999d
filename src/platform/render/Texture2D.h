#pragma once

#include "platform/core/Math.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/Texture.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ob {

// An RGBA8 image with its CPU pixels; the renderer uploads it when its version changes.
// Textures are shared assets (std::shared_ptr), not scene objects.
class Texture2D : public Texture {
public:
    Texture2D(int width, int height);

    int Width() const { return width; }
    int Height() const { return height; }
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    // Row-major from the top row, 4 bytes a pixel.
    std::vector<uint8_t>& Pixels() { return pixels; }
    const std::vector<uint8_t>& Pixels() const { return pixels; }
    void SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Pixel (x, y) from the top-left as a colour in [0, 1]; clear black outside the image.
    Color GetPixel(int x, int y) const;
    // Every pixel to one value.
    void Fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Resizes, keeping nothing of the old pixels (they turn transparent black).
    void Resize(int newWidth, int newHeight);
    // Marks the pixels changed so that the next draw uploads them.
    void Apply() { ++version; }
    uint64_t Version() const { return version; }

    // Replaces size and pixels with a PNG or JPEG image (told apart by its signature). On failure the
    // texture is unchanged and `error` says why; the data is treated as untrusted.
    bool LoadImage(std::span<const uint8_t> bytes, std::string& error, const ImageLimits& limits = {});
    // A new texture from PNG or JPEG bytes or from a file; null with `error` set on failure.
    static std::shared_ptr<Texture2D> FromImage(std::span<const uint8_t> bytes, std::string& error,
                                                const ImageLimits& limits = {});
    static std::shared_ptr<Texture2D> FromFile(const std::filesystem::path& path, std::string& error,
                                               const ImageLimits& limits = {});
    // The pixels as a PNG file image; empty (with a log line) only when the encoder fails.
    std::vector<uint8_t> EncodeToPNG() const;
    bool SaveToPNG(const std::filesystem::path& path, std::string& error) const;

private:
    int width;
    int height;
    std::vector<uint8_t> pixels;
    uint64_t version = 1;
};

} // namespace ob
