/*
 * Checks the preview image cache from both ends: the static checks that read only an image's
 * leading bytes, and the decoding, sharing and disposal of the sprites made from them. Helpers
 * build PNG and JPEG headers byte by byte, so sizes and segment layouts can be claimed without
 * real pixels, while Png encodes a real texture where decoding has to succeed. The cache tests
 * then follow a key from its first decode through repeated lookups to Dispose, using the sprite
 * and texture counts to tell what the cache owns.
 */
#include "maps/MapPreviewCache.h"

#include "platform/render/Texture2D.h"
#include "platform/ui/Sprite.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Overwrites four bytes in place, highest first: 0x01020304 is stored as 01 02 03 04. The vector
// must already reach `at` + 4, as nothing is grown here.
void PutBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = std::uint8_t(value >> 24);
    bytes[at + 1] = std::uint8_t(value >> 16);
    bytes[at + 2] = std::uint8_t(value >> 8);
    bytes[at + 3] = std::uint8_t(value);
}

// The first 33 bytes of a PNG (signature and IHDR chunk) claiming `w` x `h`.
Bytes PngHeader(std::uint32_t w, std::uint32_t h) {
    // The 13 before IHDR is the length of its data. Signature 8, length 4, type 4, data 13 and
    // checksum 4 make the 33 bytes; the checksum stays zero.
    Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    bytes.resize(33, 0);
    PutBigEndian(bytes, 16, w);
    PutBigEndian(bytes, 20, h);
    bytes[24] = 8; // bit depth
    bytes[25] = 6; // RGBA
    return bytes;
}

void Append(Bytes& bytes, std::initializer_list<int> values) {
    for (int v : values) {
        bytes.push_back(std::uint8_t(v));
    }
}

// FF D8, an APP0 segment, then a baseline frame header of `w` x `h`.
Bytes JpegHeader(std::uint16_t w, std::uint16_t h) {
    Bytes bytes;
    Append(bytes, {0xFF, 0xD8});
    Append(bytes, {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    // A JPEG frame header stores the height before the width. Its length 0x11 counts the two
    // length bytes too, but not the marker.
    Append(bytes,
           {0xFF, 0xC0, 0x00, 0x11, 8, h >> 8, h & 0xFF, w >> 8, w & 0xFF, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
    return bytes;
}

Bytes Png(int w, int h, std::uint8_t r = 200) {
    ob::Texture2D texture(w, h);
    texture.Fill(r, 40, 30, 255);
    return texture.EncodeToPNG();
}

void Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

TEST(MapPreviewCacheTest, HeaderWalkAcceptsOnlyPngAndJpegOfAllowedSize) {
    Bytes scanFirst;
    // The segment is well formed and the padding adds length, so the refusal comes from meeting
    // scan data before a size is known.
    Append(scanFirst, {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6});
    scanFirst.resize(40, 0);
    Bytes fillBytes = JpegHeader(640, 480);
    // Offset 20 is the frame marker: 2 bytes of FF D8 and 18 of the APP0 segment.
    fillBytes.insert(fillBytes.begin() + 20, {0xFF, 0xFF}); // fill before the frame marker
    Bytes restartFirst;
    // A restart marker carries no length field. A walk that read one here would take the next
    // marker's bytes for a length and lose the frame.
    Append(restartFirst, {0xFF, 0xD8, 0xFF, 0xD0});
    Bytes frame = JpegHeader(32, 16);
    restartFirst.insert(restartFirst.end(), frame.begin() + 2, frame.end());
    Bytes segmentPastEnd;
    // The length 0x4000 claims 16384 bytes in a file of 64.
    Append(segmentPastEnd, {0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00});
    segmentPastEnd.resize(64, 0);
    Bytes noMarker = JpegHeader(800, 600);
    // Offset 2 is the FF of the APP0 marker, the first place where the walk expects one.
    noMarker[2] = 0x00;
    Bytes shortFrame;
    // The claimed 10 x 10 is an allowed size, which leaves the length of 7 as the reason to
    // refuse.
    Append(shortFrame, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x07, 8, 0, 10, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes huffmanNotFrame;
    Append(huffmanNotFrame, {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x08, 8, 0, 10, 0, 10, 0});
    frame = JpegHeader(8, 8);
    huffmanNotFrame.insert(huffmanNotFrame.end(), frame.begin() + 2, frame.end());
    Bytes otherChunk = PngHeader(64, 64);
    // Turns the type IHDR into gHDR and leaves the size fields intact.
    otherChunk[12] = 'g';
    Bytes tooShort = PngHeader(64, 64);
    // The height occupies bytes 20 to 23, so 23 bytes cut off its last one.
    tooShort.resize(23);
    Bytes oversizedFile = PngHeader(64, 64);
    // One byte over the limit behind a valid 64 x 64 header, so only the file's length can refuse
    // it.
    oversizedFile.resize(MapPreviewCache::MaximumFileBytes + 1, 0);
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    gif.resize(64, 0);

    struct Case {
        const char* name;
        Bytes bytes;
        bool valid;
    };
    const Case cases[] = {
        {"PNG 2048 x 2048", PngHeader(2048, 2048), true},
        {"PNG 2049 x 10", PngHeader(2049, 10), false},
        {"PNG 10 x 2049", PngHeader(10, 2049), false},
        {"PNG 0 x 10", PngHeader(0, 10), false},
        {"PNG 1 x 1", PngHeader(1, 1), true},
        {"PNG whose first chunk is not IHDR", otherChunk, false},
        {"23 bytes", tooShort, false},
        {"above 8 MiB", oversizedFile, false},
        {"JPEG: application segment, then an 800 x 600 frame", JpegHeader(800, 600), true},
        {"JPEG 2049 wide", JpegHeader(2049, 100), false},
        {"JPEG with fill bytes before a marker", fillBytes, true},
        {"JPEG with a restart marker before the frame", restartFirst, true},
        {"JPEG scan before any frame", scanFirst, false},
        {"JPEG segment past the end", segmentPastEnd, false},
        {"JPEG without FF at a marker position", noMarker, false},
        {"JPEG frame header shorter than 8", shortFrame, false},
        {"JPEG Huffman table (C4) is not a frame", huffmanNotFrame, true},
        {"GIF", gif, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapPreviewCache::ValidImageSize(c.bytes), c.valid) << c.name;
    }
}

TEST(MapPreviewCacheTest, FileNameIsTheUpperCaseSha256OfTheAddress) {
    EXPECT_EQ(MapPreviewCache::FileName("http://127.0.0.1/previews/Map One.png"),
              "53C5576886C9E6F1D6F4BA907A02C9412B331FFFC4CDD05A892902569DD320F5.image");
    // The UTF-8 bytes as given, not an escaped form.
    EXPECT_EQ(MapPreviewCache::FileName("https://halvane.com/mapsbackend/Превью.png"),
              "8591872BEF4FEAD4656D33A78B33F7205BA40C51BBF9140AB7678DF70FACEA30.image");
    EXPECT_EQ(MapPreviewCache::ReadBigEndian(PngHeader(0x01020304, 1), 16), 0x01020304u);
    // A read that would pass the end gives 0 instead of touching memory outside the vector.
    EXPECT_EQ(MapPreviewCache::ReadBigEndian(Bytes{1, 2, 3}, 0), 0u);
}

TEST(MapPreviewCacheTest, DecodesOncePerKeyAndOwnsWhatItMadeUntilDisposed) {
    MapPreviewCache cache;
    const Bytes png = Png(40, 20);
    std::string error;
    auto first = cache.Decode("a", png, &error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(first->texture->GetWidth(), 40);
    EXPECT_EQ(first->texture->GetHeight(), 20);
    // Drawn, never read: the texture gives up its CPU copy at its upload.
    EXPECT_FALSE(first->texture->IsReadable());
    // The same key gives the same sprite, whatever bytes come with it.
    EXPECT_EQ(cache.Decode("a", Png(8, 8)), first);
    EXPECT_EQ(cache.TextureCount(), 1u);

    // A header that passes but a body that does not decode gets no texture.
    Bytes broken = png;
    // Sixty bytes keep the whole 33-byte header and cut the file soon after it.
    broken.resize(60);
    EXPECT_EQ(cache.Decode("b", broken, &error), nullptr);
    EXPECT_FALSE(error.empty());
    // A lying header: 16 x 16 claimed, 3000 x 10 inside.
    Bytes liar = Png(3000, 10);
    PutBigEndian(liar, 16, 16);
    PutBigEndian(liar, 20, 16);
    // The header check believes the claimed 16 x 16, so the refusal below has to come from Decode
    // itself.
    EXPECT_TRUE(MapPreviewCache::ValidImageSize(liar));
    EXPECT_EQ(cache.Decode("c", liar), nullptr);
    EXPECT_EQ(cache.TextureCount(), 1u);

    auto grey = cache.Fallback();
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(cache.Fallback(), grey);
    EXPECT_NEAR(grey->texture->GetPixel(1, 1).r, 0.5f, 0.01f);
    // The grey fallback is a texture the cache made, so it counts beside the one of "a"; the two
    // failed decodes added none.
    EXPECT_EQ(cache.TextureCount(), 2u);

    cache.Dispose();
    EXPECT_EQ(cache.Find("a"), nullptr);
    EXPECT_EQ(cache.SpriteCount(), 0u);
    EXPECT_EQ(cache.TextureCount(), 0u);
    // Usable again, with a new fallback over a shared texture it does not own.
    auto shared = std::make_shared<ob::Texture2D>(4, 4);
    EXPECT_EQ(cache.Fallback(shared)->texture, shared);
    EXPECT_EQ(cache.TextureCount(), 0u);
    EXPECT_NE(cache.Decode("a", png), nullptr);
}

TEST(MapPreviewCacheTest, LoadFileRefusesMissingAndOversizedFiles) {
    ob::test::TempDir dir;
    MapPreviewCache cache;
    EXPECT_EQ(cache.LoadFile(dir / "missing.image"), nullptr);
    Bytes big = Png(16, 16);
    // The zeros follow a complete PNG, so the start of the file gives no reason to refuse it.
    big.resize(MapPreviewCache::MaximumFileBytes + 1, 0);
    Write(dir / "big.image", big);
    EXPECT_EQ(cache.LoadFile(dir / "big.image"), nullptr);
    Write(dir / "good.image", Png(16, 16));
    auto sprite = cache.LoadFile(dir / "good.image");
    ASSERT_NE(sprite, nullptr);
    // LoadFile files the sprite under the path's string, which is the key Find needs.
    EXPECT_EQ(cache.Find((dir / "good.image").string()), sprite);
}
