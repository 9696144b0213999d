#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class Texture2D;
struct Sprite;
} // namespace ob

// The map list's previews in memory: one sprite per preview file, over a texture that keeps no CPU
// copy of its pixels once drawn. The cache owns every texture and sprite it made and lets go of all
// of them in Dispose, when the list is cleared; it can be filled again after that. Preview files are
// untrusted: their header is checked before anything is decoded, so an oversized image never gets a
// texture. Main thread only.
class MapPreviewCache {
public:
    static constexpr std::size_t MaximumFileBytes = 8388608; // 8 MiB: larger files are refused unread
    static constexpr int MaximumDimension = 2048;            // pixels, each way
    static constexpr std::size_t MinimumFileBytes = 24;      // a PNG signature and IHDR's size fields
    static constexpr std::string_view FileExtension = ".image";

    MapPreviewCache() = default;
    ~MapPreviewCache() { Dispose(); }
    MapPreviewCache(const MapPreviewCache&) = delete;
    MapPreviewCache& operator=(const MapPreviewCache&) = delete;

    // The cache file's name for a preview address: the SHA-256 of its UTF-8 bytes as 64 upper-case
    // hex digits, then ".image".
    static std::string FileName(std::string_view url);

    // The sprite made under `key` (a preview file's path), or null.
    std::shared_ptr<ob::Sprite> Find(const std::string& key) const;
    // The sprite for a preview file: the cached one, else null when the file is missing or larger
    // than MaximumFileBytes, else Decode of its bytes.
    std::shared_ptr<ob::Sprite> LoadFile(const std::filesystem::path& path);
    // The cached sprite under `key`, else a new one from PNG or JPEG `bytes` that pass ValidImageSize
    // and decode; null otherwise, with the reason in `error` when given.
    std::shared_ptr<ob::Sprite> Decode(const std::string& key, std::span<const std::uint8_t> bytes,
                                       std::string* error = nullptr);
    // MinimumFileBytes to MaximumFileBytes long, a PNG or JPEG whose header gives a width and height
    // from 1 to MaximumDimension (see the .cpp for the header walk).
    static bool ValidImageSize(std::span<const std::uint8_t> bytes);
    // The placeholder sprite, made once per cache: over `sharedTexture` when given, else over a 2 x 2
    // mid-grey texture of its own.
    std::shared_ptr<ob::Sprite> Fallback(std::shared_ptr<const ob::Texture2D> sharedTexture = nullptr);
    // Lets go of every sprite, the fallback and every texture made.
    void Dispose();

    // Four bytes at `offset` as a big-endian unsigned value; 0 when they are not all there.
    static std::uint32_t ReadBigEndian(std::span<const std::uint8_t> bytes, std::size_t offset);

    // Sprites held (the fallback not counted) and textures owned, for the screen's figures and tests.
    std::size_t SpriteCount() const { return sprites.size(); }
    std::size_t TextureCount() const { return textures.size(); }

private:
    std::map<std::string, std::shared_ptr<ob::Sprite>, std::less<>> sprites; // by preview file path
    std::vector<std::shared_ptr<ob::Texture2D>> textures;                    // every texture made
    std::shared_ptr<ob::Sprite> fallback;                                    // the placeholder, or null
};
