#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace ob {

// Caps applied while decoding untrusted images (map previews, posters, downloaded thumbnails).
struct ImageLimits {
    int maxWidth = 8192;
    int maxHeight = 8192;
    // Width times height; the default keeps one decoded image at 64 MiB.
    uint64_t maxPixels = 4096ull * 4096ull;
    // Size of the encoded file or buffer.
    size_t maxInputBytes = 64u * 1024u * 1024u;
};

enum class ImageFormat : uint8_t { Unknown, Png, Jpeg };

// RGBA8 pixels, row-major from the top row.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// PNG (libspng) and JPEG (TurboJPEG) decoding hardened for untrusted input, and PNG encoding. Every
// failure is a false return with a one-line reason in `error`; nothing throws or aborts.
namespace ImageCodec {

// By the file signature, not by any name.
ImageFormat DetectFormat(std::span<const uint8_t> bytes);
bool Decode(std::span<const uint8_t> bytes, DecodedImage& out, std::string& error, const ImageLimits& limits = {});
bool DecodePng(std::span<const uint8_t> bytes, DecodedImage& out, std::string& error, const ImageLimits& limits = {});
bool DecodeJpeg(std::span<const uint8_t> bytes, DecodedImage& out, std::string& error, const ImageLimits& limits = {});
// Encodes width*height RGBA8 pixels (top row first) as a PNG file image.
bool EncodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out, std::string& error);
// Reads a whole file, refusing one larger than maxBytes.
bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& out, size_t maxBytes, std::string& error);
bool WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error);

} // namespace ImageCodec

} // namespace ob
