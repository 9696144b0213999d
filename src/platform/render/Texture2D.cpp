/*
 * Keeps an RGBA8 image whose width, height and byte buffer change together. Resize and LoadImage
 * replace all three and raise the version that tells the renderer to upload. SetPixel and Fill
 * leave the version alone, so a caller finishes a series of edits with one Apply. Once
 * PixelsUploaded has freed the buffer, its length no longer matches the size, which is how the
 * pixel accessors notice.
 */
#include "platform/render/Texture2D.h"

#include "platform/core/Log.h"

#include <algorithm>

namespace ob {

// Sizes below 1 are raised to 1, so 0 by 5 gives a 1 by 5 image of 20 bytes. The casts make the
// product a size_t, beyond the range of int.
Texture2D::Texture2D(int w, int h) : width(std::max(w, 1)), height(std::max(h, 1)) {
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
}

void Texture2D::SetPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (x < 0 || y < 0 || x >= width || y >= height || !HasCpuPixels()) {
        return;
    }
    // In an image 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
    size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    pixels[at] = r;
    pixels[at + 1] = g;
    pixels[at + 2] = b;
    pixels[at + 3] = a;
}

Color Texture2D::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height || !HasCpuPixels()) {
        return Color::Clear();
    }
    size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {pixels[at] / 255.0f, pixels[at + 1] / 255.0f, pixels[at + 2] / 255.0f, pixels[at + 3] / 255.0f};
}

void Texture2D::PixelsUploaded() const {
    if (!readable) {
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        // The method can be const because `pixels` is mutable.
        std::vector<uint8_t>().swap(pixels);
    }
}

void Texture2D::Fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    for (size_t at = 0; at + 3 < pixels.size(); at += 4) {
        pixels[at] = r;
        pixels[at + 1] = g;
        pixels[at + 2] = b;
        pixels[at + 3] = a;
    }
}

void Texture2D::Resize(int newWidth, int newHeight) {
    width = std::max(newWidth, 1);
    height = std::max(newHeight, 1);
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    ++version;
}

bool Texture2D::LoadImage(std::span<const uint8_t> bytes, std::string& error, const ImageLimits& limits) {
    // Decoding into a local image leaves the texture as it was if decoding fails.
    DecodedImage image;
    if (!ImageCodec::Decode(bytes, image, error, limits)) {
        return false;
    }
    width = image.width;
    height = image.height;
    pixels = std::move(image.rgba);
    ++version;
    return true;
}

std::shared_ptr<Texture2D> Texture2D::FromImage(std::span<const uint8_t> bytes, std::string& error,
                                                const ImageLimits& limits) {
    // The 1 by 1 size is a placeholder that LoadImage replaces.
    auto texture = std::make_shared<Texture2D>(1, 1);
    if (!texture->LoadImage(bytes, error, limits)) {
        return nullptr;
    }
    return texture;
}

std::shared_ptr<Texture2D> Texture2D::FromFile(const std::filesystem::path& path, std::string& error,
                                               const ImageLimits& limits) {
    std::vector<uint8_t> bytes;
    if (!ImageCodec::ReadFile(path, bytes, limits.maxInputBytes, error)) {
        return nullptr;
    }
    auto texture = FromImage(bytes, error, limits);
    if (!texture) {
        error = "'" + path.string() + "': " + error;
        return nullptr;
    }
    // The stem drops folder and extension: "maps/grass.png" gives "grass".
    texture->name = path.stem().string();
    return texture;
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
    std::vector<uint8_t> out;
    std::string error;
    if (!ImageCodec::EncodePng(pixels.data(), width, height, out, error)) {
        Log::Error("Render", "texture '{}': {}", name, error);
        out.clear();
    }
    return out;
}

bool Texture2D::SaveToPNG(const std::filesystem::path& path, std::string& error) const {
    std::vector<uint8_t> out;
    if (!ImageCodec::EncodePng(pixels.data(), width, height, out, error)) {
        return false;
    }
    return ImageCodec::WriteFile(path, out, error);
}

} // namespace ob
