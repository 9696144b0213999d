/*
 * Turns PNG and JPEG bytes into RGBA8 pixels, writes such pixels back as PNG, and moves whole
 * files to and from memory. Decode picks a decoder by signature; each decoder checks the input
 * size, reads the header, checks the dimensions against the limits, and only then allocates and
 * decodes. Pixels are built in a local buffer and moved to the caller's image as the last step, so
 * a failed decode leaves that image as it was. The functions share no state: each decode or encode
 * makes its own codec context, which a smart pointer frees on every return.
 */
#include "platform/render/ImageCodec.h"

#include <fmt/format.h>
#include <spng.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>

namespace ob::ImageCodec {

namespace {

bool CheckSize(int width, int height, const ImageLimits& limits, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = fmt::format("the image has no pixels ({}x{})", width, height);
        return false;
    }
    // Both kinds of limit apply: with the defaults 8192x2048 is exactly 16777216 pixels and
    // passes, while 8192x8192 fits each side but is refused. Widening to 64 bits before
    // multiplying keeps the product from overflowing int.
    if (width > limits.maxWidth || height > limits.maxHeight || uint64_t(width) * uint64_t(height) > limits.maxPixels) {
        error = fmt::format("the image is too large ({}x{}; at most {}x{} and {} pixels)", width, height,
                            limits.maxWidth, limits.maxHeight, limits.maxPixels);
        return false;
    }
    return true;
}

bool CheckInput(std::span<const uint8_t> bytes, const ImageLimits& limits, std::string& error) {
    if (bytes.empty()) {
        error = "the image data is empty";
        return false;
    }
    if (bytes.size() > limits.maxInputBytes) {
        error = fmt::format("the image data is too large ({} bytes; at most {})", bytes.size(), limits.maxInputBytes);
        return false;
    }
    return true;
}

// libjpeg reports files it cannot decode but that are valid JPEG (12-bit samples, lossless or
// hierarchical processes, colour conversions it lacks) with these words; such a file is refused as
// unsupported, never called damaged.
bool IsUnsupportedJpeg(std::string_view message) {
    return message.find("Unsupported") != std::string_view::npos ||
           message.find("not supported") != std::string_view::npos ||
           message.find("Requested features are incompatible") != std::string_view::npos;
}

// Must run while the handle is alive and before another call on it, as the text comes from the
// handle's last error. damagedText is used only when that text does not point to an unsupported
// feature.
std::string JpegFailure(void* handle, std::string_view damagedText) {
    const std::string message = tjGetErrorStr2(handle);
    if (IsUnsupportedJpeg(message)) {
        return fmt::format("the JPEG image uses a feature this decoder does not support: {}", message);
    }
    return fmt::format("{}: {}", damagedText, message);
}

// Ink amounts to screen colours. Adobe's writers (every tool that marks the file with an APP14
// "Adobe" segment, and YCCK always has one) store the channels inverted, 255 meaning no ink; the
// others store the ink itself. The naive product stands in for a colour profile, as browsers do.
void CmykToRgba(std::vector<uint8_t>& pixels, bool inverted) {
    // Works in place, since ink and RGBA both take four bytes a pixel.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        unsigned c = pixels[i];
        unsigned m = pixels[i + 1];
        unsigned y = pixels[i + 2];
        unsigned k = pixels[i + 3];
        if (!inverted) {
            c = 255u - c;
            m = 255u - m;
            y = 255u - y;
            k = 255u - k;
        }
        // With the channels inverted, a colour is its remaining light times that of black; adding
        // 127 rounds to the nearest. For c = 128 and k = 128: (16384 + 127) / 255 = 64.
        pixels[i] = uint8_t((c * k + 127u) / 255u);
        pixels[i + 1] = uint8_t((m * k + 127u) / 255u);
        pixels[i + 2] = uint8_t((y * k + 127u) / 255u);
        pixels[i + 3] = 255;
    }
}

// Whether the markers before the first scan include an APP14 "Adobe" segment.
bool HasAdobeMarker(std::span<const uint8_t> bytes) {
    // Starts after the two-byte start-of-image marker. Each pass has p at a marker and needs four
    // bytes: the marker and the length that may follow.
    size_t p = 2;
    while (p + 4 <= bytes.size()) {
        if (bytes[p] != 0xFF) {
            return false;
        }
        const uint8_t marker = bytes[p + 1];
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        // Start of scan or end of image: the header segments end here, and compressed data must
        // not be read as segments.
        if (marker == 0xDA || marker == 0xD9) {
            return false;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;
            continue;
        }
        // The big-endian length counts its own two bytes but not the marker: 00 0E means 14, so
        // the next marker is 16 bytes on. A length below 2 is invalid, and a segment running past
        // the data stops the walk.
        const size_t length = (size_t(bytes[p + 2]) << 8) | bytes[p + 3];
        if (length < 2 || p + 2 + length > bytes.size()) {
            return false;
        }
        // Seven is the two length bytes plus the five letters, so the comparison stays inside the
        // segment.
        if (marker == 0xEE && length >= 7 && std::memcmp(bytes.data() + p + 4, "Adobe", 5) == 0) {
            return true;
        }
        p += 2 + length;
    }
    return false;
}

struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
struct TurboDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

} // namespace

ImageFormat DetectFormat(std::span<const uint8_t> bytes) {
    static constexpr uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), png, 8) == 0) {
        return ImageFormat::Png;
    }
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return ImageFormat::Jpeg;
    }
    return ImageFormat::Unknown;
}

bool Decode(std::span<const uint8_t> bytes, DecodedImage& out, std::string& error, const ImageLimits& limits) {
    switch (DetectFormat(bytes)) {
    case ImageFormat::Png:
        return DecodePng(bytes, out, error, limits);
    case ImageFormat::Jpeg:
        return DecodeJpeg(bytes, out, error, limits);
    case ImageFormat::Unknown:
        break;
    }
    // Empty or oversized data without a known signature gets its own message here in place of the
    // unknown-format one.
    if (!CheckInput(bytes, limits, error)) {
        return false;
    }
    error = "the data is neither a PNG nor a JPEG image";
    return false;
}

bool DecodePng(std::span<const uint8_t> bytes, DecodedImage& out, std::string& error, const ImageLimits& limits) {
    if (!CheckInput(bytes, limits, error)) {
        return false;
    }
    std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(0));
    if (!ctx) {
        error = "cannot start the PNG decoder";
        return false;
    }
    spng_set_image_limits(ctx.get(), uint32_t(limits.maxWidth), uint32_t(limits.maxHeight));
    // Ancillary chunks (text, ICC profiles) are capped so that a file cannot make the decoder hoard memory.
    spng_set_chunk_limits(ctx.get(), limits.maxInputBytes, 4u * 1024u * 1024u);
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    spng_ihdr ihdr{};
    if (rc == 0) {
        rc = spng_get_ihdr(ctx.get(), &ihdr);
    }
    // spng applies the side limits set above when it reads the header, so these codes get the size
    // message rather than the one for invalid files.
    if (rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT) {
        error = fmt::format("the image is too large (at most {}x{})", limits.maxWidth, limits.maxHeight);
        return false;
    }
    if (rc != 0) {
        error = fmt::format("not a valid PNG image: {}", spng_strerror(rc));
        return false;
    }
    // The side limits already hold, so the casts to int cannot overflow; this adds the pixel-count
    // cap.
    if (!CheckSize(int(ihdr.width), int(ihdr.height), limits, error)) {
        return false;
    }
    size_t size = 0;
    rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
    if (rc != 0 || size != size_t(ihdr.width) * ihdr.height * 4u) {
        error = fmt::format("not a valid PNG image: {}", rc != 0 ? spng_strerror(rc) : "unexpected decoded size");
        return false;
    }
    std::vector<uint8_t> pixels(size);
    // SPNG_DECODE_TRNS turns the transparency of a tRNS chunk into alpha; without it such images
    // would come out opaque.
    rc = spng_decode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (rc != 0) {
        error = fmt::format("the PNG image is damaged: {}", spng_strerror(rc));
        return false;
    }
    out.width = int(ihdr.width);
    out.height = int(ihdr.height);
    out.rgba = std::move(pixels);
    return true;
}

bool DecodeJpeg(std::span<const uint8_t> bytes, DecodedImage& out, std::string& error, const ImageLimits& limits) {
    if (!CheckInput(bytes, limits, error)) {
        return false;
    }
    std::unique_ptr<void, TurboDeleter> handle(tjInitDecompress());
    if (!handle) {
        error = "cannot start the JPEG decoder";
        return false;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    auto* data = const_cast<unsigned char*>(bytes.data());
    // Reads the header only, so that the size can be checked and the ink colour spaces recognised
    // before decoding.
    if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                            &colourspace) != 0) {
        error = JpegFailure(handle.get(), "not a valid JPEG image");
        return false;
    }
    if (!CheckSize(width, height, limits, error)) {
        return false;
    }
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4u);
    // TurboJPEG will not turn ink into RGB, so four-channel files come out as ink and are converted here.
    const bool ink = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    // Warnings (truncated data, bad markers) are errors for untrusted files; progressive files with
    // absurd scan counts are refused rather than decoded for minutes.
    const int flags = TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    // A pitch of 0 means tightly packed rows; TJPF_CMYK and TJPF_RGBA both use four bytes a pixel,
    // so the one buffer size suits either.
    if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(bytes.size()), pixels.data(), width, 0, height,
                      ink ? TJPF_CMYK : TJPF_RGBA, flags) != 0) {
        error = JpegFailure(handle.get(), "the JPEG image is damaged");
        return false;
    }
    if (ink) {
        CmykToRgba(pixels, colourspace == TJCS_YCCK || HasAdobeMarker(bytes));
    }
    out.width = width;
    out.height = height;
    out.rgba = std::move(pixels);
    return true;
}

bool EncodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out, std::string& error) {
    if (rgba == nullptr || width <= 0 || height <= 0) {
        error = "nothing to encode";
        return false;
    }
    std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        error = "cannot start the PNG encoder";
        return false;
    }
    // Makes spng collect the file in memory, which spng_get_png_buffer needs below.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(width);
    ihdr.height = uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int rc = spng_set_ihdr(ctx.get(), &ihdr);
    size_t size = size_t(width) * size_t(height) * 4u;
    if (rc == 0) {
        // SPNG_FMT_PNG means the input already has the layout given in the header, here eight-bit
        // RGBA; SPNG_ENCODE_FINALIZE also writes the closing chunk.
        rc = spng_encode_image(ctx.get(), rgba, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    }
    if (rc != 0) {
        error = fmt::format("cannot encode the PNG image: {}", spng_strerror(rc));
        return false;
    }
    size_t length = 0;
    void* buffer = spng_get_png_buffer(ctx.get(), &length, &rc);
    if (buffer == nullptr || rc != 0) {
        error = fmt::format("cannot encode the PNG image: {}", spng_strerror(rc));
        return false;
    }
    // The buffer now belongs to the caller, not the context, so it is copied out and then freed.
    const auto* begin = static_cast<const uint8_t*>(buffer);
    out.assign(begin, begin + length);
    std::free(buffer);
    return true;
}

// The size is checked before anything is allocated. out is resized before the read, so its
// contents count only when this returns true.
bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& out, size_t maxBytes, std::string& error) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = fmt::format("cannot read '{}': {}", path.string(), ec.message());
        return false;
    }
    if (size > maxBytes) {
        error = fmt::format("'{}' is too large ({} bytes; at most {})", path.string(), size, maxBytes);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = fmt::format("cannot open '{}'", path.string());
        return false;
    }
    out.resize(size_t(size));
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
    // A file that shrank after its size was taken gives fewer bytes and is reported as a failure.
    if (in.gcount() != std::streamsize(size)) {
        error = fmt::format("cannot read '{}' to its end", path.string());
        return false;
    }
    return true;
}

bool WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = fmt::format("cannot create '{}'", path.string());
        return false;
    }
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffered bytes, so the check after it also catches late errors such as a
    // full disk.
    file.close();
    if (!file) {
        error = fmt::format("cannot write '{}'", path.string());
        return false;
    }
    return true;
}

} // namespace ob::ImageCodec
