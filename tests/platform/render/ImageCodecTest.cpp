#include "platform/render/ImageCodec.h"
#include "platform/render/Texture2D.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <fstream>

using namespace ob;

namespace {

Texture2D Gradient(int w, int h) {
    Texture2D t(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            t.SetPixel(x, y, static_cast<uint8_t>(x * 255 / std::max(w - 1, 1)),
                       static_cast<uint8_t>(y * 255 / std::max(h - 1, 1)), 128, static_cast<uint8_t>(255 - x));
        }
    }
    return t;
}

std::vector<uint8_t> Jpeg(const Texture2D& image) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, image.Pixels().data(), image.Width(), 0, image.Height(), TJPF_RGBA, &out, &size, TJSAMP_444, 95,
                0);
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

TEST(ImageCodecTest, PngAndJpegDecodeToTopDownRgba) {
    Texture2D source = Gradient(33, 17);
    std::vector<uint8_t> png = source.EncodeToPNG();
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(ImageCodec::DetectFormat(png), ImageFormat::Png);
    std::string error;
    auto decoded = Texture2D::FromImage(png, error);
    ASSERT_NE(decoded, nullptr) << error;
    EXPECT_EQ(decoded->Width(), 33);
    EXPECT_EQ(decoded->Height(), 17);
    EXPECT_EQ(decoded->Pixels(), source.Pixels());

    std::vector<uint8_t> jpeg = Jpeg(source);
    EXPECT_EQ(ImageCodec::DetectFormat(jpeg), ImageFormat::Jpeg);
    auto photo = Texture2D::FromImage(jpeg, error);
    ASSERT_NE(photo, nullptr) << error;
    ASSERT_EQ(photo->Width(), 33);
    // Lossy, but the top-right corner is still red-ish and the bottom-left green-ish, fully opaque.
    Color topRight = photo->GetPixel(32, 0);
    Color bottomLeft = photo->GetPixel(0, 16);
    EXPECT_GT(topRight.r, 0.9f);
    EXPECT_LT(topRight.g, 0.1f);
    EXPECT_GT(bottomLeft.g, 0.9f);
    EXPECT_EQ(bottomLeft.a, 1.0f);
}

TEST(ImageCodecTest, UntrustedDataFailsWithAReason) {
    std::vector<uint8_t> png = Gradient(32, 8).EncodeToPNG();
    std::vector<uint8_t> jpeg = Jpeg(Gradient(32, 8));
    auto truncated = [](std::vector<uint8_t> bytes) {
        bytes.resize(bytes.size() / 2);
        return bytes;
    };
    auto badCrc = png;
    badCrc[29] ^= 0x40; // IHDR's checksum
    auto hugeHeader = png;
    // IHDR width = 0x00FFFFFF: refused from the header, before any pixel memory is taken.
    hugeHeader[16] = 0x00;
    hugeHeader[17] = 0xFF;
    hugeHeader[18] = 0xFF;
    hugeHeader[19] = 0xFF;
    ImageLimits small;
    small.maxWidth = 16;
    ImageLimits fewPixels;
    fewPixels.maxPixels = 100;
    ImageLimits tinyInput;
    tinyInput.maxInputBytes = 32;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ImageLimits limits;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty", {}, {}, "empty"},
        {"not an image", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, {}, "neither a PNG nor a JPEG"},
        {"signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8), {}, "not a valid PNG"},
        {"truncated png", truncated(png), {}, "PNG"},
        {"damaged png header", badCrc, {}, "checksum"},
        {"png header claims a huge image", hugeHeader, {}, "too large"},
        {"png wider than allowed", png, small, "too large"},
        {"png with too many pixels", png, fewPixels, "too large"},
        {"truncated jpeg", truncated(jpeg), {}, "JPEG"},
        {"jpeg wider than allowed", jpeg, small, "too large"},
        {"input over the byte limit", png, tinyInput, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedImage image;
        std::string error;
        EXPECT_FALSE(ImageCodec::Decode(c.bytes, image, error, c.limits));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(image.rgba.empty());
    }

    // A failed load leaves the texture as it was.
    Texture2D keep = Gradient(4, 4);
    std::vector<uint8_t> before = keep.Pixels();
    uint64_t version = keep.Version();
    std::string error;
    EXPECT_FALSE(keep.LoadImage(truncated(png), error));
    EXPECT_EQ(keep.Pixels(), before);
    EXPECT_EQ(keep.Version(), version);
}

TEST(ImageCodecTest, FilesLoadAndSaveWithClearErrors) {
    test::TempDir dir;
    Texture2D source = Gradient(8, 8);
    std::string error;
    ASSERT_TRUE(source.SaveToPNG(dir / "poster.png", error)) << error;
    auto loaded = Texture2D::FromFile(dir / "poster.png", error);
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_EQ(loaded->name, "poster");
    EXPECT_EQ(loaded->Pixels(), source.Pixels());

    EXPECT_EQ(Texture2D::FromFile(dir / "missing.png", error), nullptr);
    EXPECT_NE(error.find("missing.png"), std::string::npos);
    ImageLimits tiny;
    tiny.maxInputBytes = 10;
    EXPECT_EQ(Texture2D::FromFile(dir / "poster.png", error, tiny), nullptr);
    EXPECT_NE(error.find("too large"), std::string::npos);
    std::ofstream(dir / "junk.png") << "not a png at all";
    EXPECT_EQ(Texture2D::FromFile(dir / "junk.png", error), nullptr);
    EXPECT_NE(error.find("junk.png"), std::string::npos);
    EXPECT_FALSE(source.SaveToPNG(dir / "no-such-folder" / "x.png", error));
}

} // namespace
