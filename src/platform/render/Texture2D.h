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

    // A texture that is only drawn (a map preview) need not keep its pixels once the GPU has them:
    // after MakeNoLongerReadable the next upload frees the CPU copy, and Pixels() is empty from then
    // on (GetPixel reads clear black, SetPixel does nothing) until LoadImage or Resize gives it new
    // pixels, which the upload after them frees again. Width and height stay. Without a GPU (the
    // null backend) nothing is uploaded and the pixels stay.
    void MakeNoLongerReadable() { readable = false; }
    bool IsReadable() const { return readable; }
    // Whether the CPU pixels are held (false once an upload freed them).
    bool HasCpuPixels() const { return pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }
    // For backends, after they copied the current pixels to the GPU.
    void PixelsUploaded() const;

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
    // Freed by PixelsUploaded of a texture that is no longer readable.
    mutable std::vector<uint8_t> pixels;
    uint64_t version = 1;
    bool readable = true; // false: the CPU pixels go once uploaded
};

} // namespace ob
