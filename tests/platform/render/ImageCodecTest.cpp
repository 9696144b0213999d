/*
 * Round-trips small generated images through PNG and JPEG and checks how decoding reports input it
 * has to refuse. Gradient makes the pixels and the two JPEG helpers call TurboJPEG directly, so
 * decoding is tested against files the codec under test did not write. The failure cases look for
 * a word of the expected reason in the error text, so changing a message can break a test even if
 * the refusal still works. Memory, texture and file entry points are covered in turn.
 */
#include "platform/render/ImageCodec.h"
#include "platform/render/Texture2D.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <fstream>

using namespace ob;

namespace {

// Red rises from left to right and green from top to bottom, so a flipped or mirrored decode
// changes the corners. Alpha drops by one per column, which makes a lost alpha channel show up in
// the PNG comparison. The divisor is held at 1 or more so that a one-pixel side does not divide by
// zero.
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
    // A null buffer of size 0 lets TurboJPEG allocate the output, which is why it goes back
    // through tjFree after the copy. The pitch of 0 means tightly packed rows. Full chroma
    // resolution (4:4:4) at quality 95 keeps the corner colours close to the source.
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
    // PNG is lossless, so each byte has to match, alpha included.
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
    // An 8-byte signature, 4 bytes of length, 4 of type and 13 of header data put the checksum at
    // bytes 29 to 32.
    badCrc[29] ^= 0x40; // IHDR's checksum
    auto hugeHeader = png;
    // IHDR width = 0x00FFFFFF: refused from the header, before any pixel memory is taken.
    hugeHeader[16] = 0x00;
    hugeHeader[17] = 0xFF;
    hugeHeader[18] = 0xFF;
    hugeHeader[19] = 0xFF;
    ImageLimits small;
    // The test images are 32 x 8: wider than 16, and with 256 pixels over the limit of 100 below.
    small.maxWidth = 16;
    ImageLimits fewPixels;
    fewPixels.maxPixels = 100;
    ImageLimits tinyInput;
    // Signature and header chunk alone take 8 + 25 = 33 bytes, so no PNG fits this limit.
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
        // Fresh for each case, so an empty pixel buffer or a matching message cannot be left over
        // from the one before.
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
    // The texture takes its name from the file name without folder or extension.
    EXPECT_EQ(loaded->name, "poster");
    EXPECT_EQ(loaded->Pixels(), source.Pixels());

    EXPECT_EQ(Texture2D::FromFile(dir / "missing.png", error), nullptr);
    // The same error string is reused below, so each check looks for text that the previous
    // failure would not have left there.
    EXPECT_NE(error.find("missing.png"), std::string::npos);
    ImageLimits tiny;
    tiny.maxInputBytes = 10;
    EXPECT_EQ(Texture2D::FromFile(dir / "poster.png", error, tiny), nullptr);
    EXPECT_NE(error.find("too large"), std::string::npos);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next line reads it.
    std::ofstream(dir / "junk.png") << "not a png at all";
    EXPECT_EQ(Texture2D::FromFile(dir / "junk.png", error), nullptr);
    EXPECT_NE(error.find("junk.png"), std::string::npos);
    // Saving does not create a missing folder; it fails.
    EXPECT_FALSE(source.SaveToPNG(dir / "no-such-folder" / "x.png", error));
}

} // namespace

namespace {

// A YCCK JPEG of `ink` pixels (C, M, Y, K each; stored inverted, 255 = no ink, as Adobe's tools do),
// the way print-oriented tools save previews.
std::vector<uint8_t> InkJpeg(const std::vector<uint8_t>& ink, int w, int h) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Compressing from TJPF_CMYK makes TurboJPEG write four components. A failure leaves the
    // result empty, which the caller asserts on.
    const int rc = tjCompress2(handle, ink.data(), w, 0, h, TJPF_CMYK, &out, &size, TJSAMP_444, 98, 0);
    std::vector<uint8_t> bytes;
    if (rc == 0) {
        bytes.assign(out, out + size);
    }
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

} // namespace

TEST(ImageCodecTest, CmykJpegDecodesToItsScreenColours) {
    struct Case {
        std::array<uint8_t, 4> stored; // inverted ink
        std::array<int, 3> rgb;
    };
    // With inverted ink each screen channel works out as its ink value times K / 255: 255, 0, 0
    // with K = 255 stays red, while K = 0 turns 255, 255, 255 to black.
    const Case cases[] = {
        {{255, 0, 0, 255}, {255, 0, 0}},         // magenta + yellow ink: red
        {{0, 255, 255, 255}, {0, 255, 255}},     // cyan ink: cyan
        {{255, 255, 255, 255}, {255, 255, 255}}, // no ink: white paper
        {{255, 255, 255, 0}, {0, 0, 0}},         // black ink
        {{255, 255, 0, 255}, {255, 255, 0}},     // yellow ink
    };
    constexpr int w = 16;
    constexpr int h = 8;
    for (const Case& c : cases) {
        std::vector<uint8_t> ink;
        // One flat colour over the whole image, so the first pixel checked below stands for the
        // rest and compression has no edges to blur.
        for (int i = 0; i < w * h; ++i) {
            ink.insert(ink.end(), c.stored.begin(), c.stored.end());
        }
        const std::vector<uint8_t> jpeg = InkJpeg(ink, w, h);
        ASSERT_FALSE(jpeg.empty());
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(ImageCodec::Decode(jpeg, image, error)) << error;
        ASSERT_EQ(image.width, w);
        for (int channel = 0; channel < 3; ++channel) {
            // Compression and colour conversion both round, hence the allowance of 6 steps.
            EXPECT_NEAR(int(image.rgba[channel]), c.rgb[size_t(channel)], 6)
                << "channel " << channel << " of ink " << int(c.stored[0]) << "," << int(c.stored[1]) << ","
                << int(c.stored[2]) << "," << int(c.stored[3]);
        }
        EXPECT_EQ(image.rgba[3], 255);
    }
}

TEST(ImageCodecTest, ValidButUnsupportedJpegIsNeverCalledDamaged) {
    // A baseline JPEG relabelled as a 12-bit extended one: valid JPEG, but a precision this decoder
    // was not built for.
    Texture2D source = Gradient(16, 16);
    std::vector<uint8_t> jpeg = Jpeg(source);
    bool relabelled = false;
    // Starts after the two-byte start marker. FF C0 opens the baseline frame header; two length
    // bytes follow, so the sample precision is at p + 4, which the loop bound keeps inside the
    // data.
    for (size_t p = 2; p + 4 < jpeg.size(); ++p) {
        if (jpeg[p] == 0xFF && jpeg[p + 1] == 0xC0) {
            jpeg[p + 1] = 0xC1;
            jpeg[p + 4] = 12;
            relabelled = true;
            break;
        }
    }
    ASSERT_TRUE(relabelled);
    DecodedImage image;
    std::string error;
    EXPECT_FALSE(ImageCodec::Decode(jpeg, image, error));
    EXPECT_NE(error.find("does not support"), std::string::npos) << error;
    EXPECT_EQ(error.find("damaged"), std::string::npos) << error;
}
