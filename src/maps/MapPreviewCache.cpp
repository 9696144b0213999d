/*
 * Turns preview files into sprites and keeps them by path, so that a repeated request needs no
 * decoding. LoadFile looks in the cache, checks the file's size and hands the bytes to Decode.
 * Decode looks in the cache again for direct callers, has ValidImageSize read the dimensions out
 * of the PNG or JPEG header, and only then lets a texture decode the image under the same limits.
 * Successful results stay in sprites and textures until Dispose empties both.
 */
#include "maps/MapPreviewCache.h"

#include "platform/core/Crypto.h"
#include "platform/core/Log.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/Texture2D.h"
#include "platform/ui/Sprite.h"

#include <array>
#include <cstring>
#include <system_error>

namespace {

constexpr std::array<std::uint8_t, 8> PngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The lower bound also refuses the 0 that ReadBigEndian returns when bytes are missing.
bool InRange(std::uint32_t dimension) {
    return dimension >= 1 && dimension <= std::uint32_t(MapPreviewCache::MaximumDimension);
}

// A PNG's size is in its first chunk, which must be IHDR.
bool ValidPng(std::span<const std::uint8_t> bytes) {
    // Reads without bounds checks, so ValidImageSize must have seen at least 24 bytes first. The
    // signature fills bytes 0 to 7 and the chunk length 8 to 11; the chunk type follows at 12, the
    // width at 16 and the height at 20.
    if (std::memcmp(bytes.data(), PngSignature.data(), PngSignature.size()) != 0 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        return false;
    }
    return InRange(MapPreviewCache::ReadBigEndian(bytes, 16)) && InRange(MapPreviewCache::ReadBigEndian(bytes, 20));
}

bool IsFrameHeader(std::uint8_t marker) {
    // SOF0..SOF15; C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the markers up to the first frame header, refusing anything that does not follow the format.
bool ValidJpeg(std::span<const std::uint8_t> bytes) {
    // Starts after the FF D8 that ValidImageSize matched. Throughout the walk p stays at or below
    // bytes.size(), so the unsigned subtraction below cannot wrap.
    std::size_t p = 2;
    // Fewer than four bytes from here on cannot hold a marker and a length.
    while (bytes.size() - p >= 4) {
        if (bytes[p] != 0xFF) {
            return false;
        }
        // The format lets extra FF bytes pad the space before a marker.
        while (p < bytes.size() && bytes[p] == 0xFF) {
            ++p;
        }
        if (p >= bytes.size()) {
            return false;
        }
        const std::uint8_t marker = bytes[p];
        // These markers stand alone, with no length after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            ++p;
            continue;
        }
        // The image's end or its scan data came before a frame header, so no size was given.
        if (marker == 0xD9 || marker == 0xDA) {
            return false;
        }
        if (p + 2 >= bytes.size()) {
            return false;
        }
        // The length counts its own two bytes but not the marker. With marker E0 at p = 3 and
        // length 16, the next marker begins at 3 + 1 + 16 = 20.
        const std::size_t length = (std::size_t(bytes[p + 1]) << 8) | bytes[p + 2];
        if (length < 2 || p + 1 + length > bytes.size()) {
            return false;
        }
        if (IsFrameHeader(marker)) {
            // Eight bytes cover the length, precision, height, width and component count, which
            // keeps the reads up to p + 7 inside the segment.
            if (length < 8) {
                return false;
            }
            const std::uint32_t height = (std::uint32_t(bytes[p + 4]) << 8) | bytes[p + 5];
            const std::uint32_t width = (std::uint32_t(bytes[p + 6]) << 8) | bytes[p + 7];
            return InRange(width) && InRange(height);
        }
        p += 1 + length;
    }
    return false;
}

std::shared_ptr<ob::Sprite> WholeSprite(std::shared_ptr<const ob::Texture2D> texture, std::string name) {
    auto sprite = ob::Sprite::Create(std::move(texture));
    sprite->name = std::move(name);
    return sprite;
}

} // namespace

std::string MapPreviewCache::FileName(std::string_view url) {
    const ob::Crypto::Sha256Digest digest = ob::Crypto::Sha256Of(url);
    return ob::Crypto::ToHex(digest, true) + std::string(FileExtension);
}

std::shared_ptr<ob::Sprite> MapPreviewCache::Find(const std::string& key) const {
    const auto found = sprites.find(key);
    return found == sprites.end() ? nullptr : found->second;
}

std::shared_ptr<ob::Sprite> MapPreviewCache::LoadFile(const std::filesystem::path& path) {
    const std::string key = path.string();
    // A hit skips the disk, so a file changed since then keeps its old sprite until Dispose.
    if (auto cached = Find(key)) {
        return cached;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return nullptr;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > MaximumFileBytes) {
        return nullptr;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The limit is passed again because the file can grow after file_size was read.
    if (!ob::ImageCodec::ReadFile(path, bytes, MaximumFileBytes, error)) {
        ob::Log::Warning("Maps", "map preview '{}' could not be read: {}", key, error);
        return nullptr;
    }
    return Decode(key, bytes);
}

std::shared_ptr<ob::Sprite> MapPreviewCache::Decode(const std::string& key, std::span<const std::uint8_t> bytes,
                                                    std::string* error) {
    if (auto cached = Find(key)) {
        return cached;
    }
    if (!ValidImageSize(bytes)) {
        if (error != nullptr) {
            *error = "not a PNG or JPEG image of 1 to 2048 pixels each way, up to 8 MiB";
        }
        return nullptr;
    }
    ob::ImageLimits limits;
    limits.maxWidth = MaximumDimension;
    limits.maxHeight = MaximumDimension;
    // Widened before multiplying; the product is 4194304 pixels.
    limits.maxPixels = std::uint64_t(MaximumDimension) * std::uint64_t(MaximumDimension);
    limits.maxInputBytes = MaximumFileBytes;
    auto texture = std::make_shared<ob::Texture2D>(2, 2);
    texture->filterMode = ob::FilterMode::Bilinear;
    std::string reason;
    // The header may lie about the size: the decoder's own limits hold the decoded image to the cap.
    if (!texture->LoadImage(bytes, reason, limits)) {
        ob::Log::Warning("Maps", "map preview '{}' refused: {}", key, reason);
        if (error != nullptr) {
            *error = reason;
        }
        return nullptr;
    }
    texture->MakeNoLongerReadable();
    texture->name = std::filesystem::path(key).stem().string();
    auto sprite = WholeSprite(texture, texture->name);
    // Nothing is stored before decoding succeeds, so a refused image leaves no entry and the next
    // call tries again.
    textures.push_back(std::move(texture));
    sprites.emplace(key, sprite);
    return sprite;
}

bool MapPreviewCache::ValidImageSize(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < MinimumFileBytes || bytes.size() > MaximumFileBytes) {
        return false;
    }
    if (bytes[0] == PngSignature[0]) {
        return ValidPng(bytes);
    }
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
        return ValidJpeg(bytes);
    }
    return false;
}

std::shared_ptr<ob::Sprite> MapPreviewCache::Fallback(std::shared_ptr<const ob::Texture2D> sharedTexture) {
    if (fallback) {
        return fallback;
    }
    // The first call decides the texture; a later sharedTexture is ignored until Dispose. A shared
    // texture is not added to textures, so TextureCount leaves it out.
    if (sharedTexture) {
        fallback = WholeSprite(std::move(sharedTexture), "MapPreviewFallback");
        return fallback;
    }
    auto grey = std::make_shared<ob::Texture2D>(2, 2);
    grey->Fill(128, 128, 128, 255); // 0.5 grey, opaque
    grey->name = "MapPreviewFallback";
    fallback = WholeSprite(grey, grey->name);
    textures.push_back(std::move(grey));
    return fallback;
}

void MapPreviewCache::Dispose() {
    sprites.clear();
    fallback.reset();
    textures.clear();
}

std::uint32_t MapPreviewCache::ReadBigEndian(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Comparing the remainder avoids offset + 4, which could wrap for a huge offset.
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return 0;
    }
    return (std::uint32_t(bytes[offset]) << 24) | (std::uint32_t(bytes[offset + 1]) << 16) |
           (std::uint32_t(bytes[offset + 2]) << 8) | std::uint32_t(bytes[offset + 3]);
}
