/*
 * Hashes buffers, text and files with SHA-256, converts bytes to and from hex, makes random
 * identifiers and runs AES-128-CBC, all on OpenSSL. The two classes keep their OpenSSL context in
 * a private State and take data through Update until Final or Finish closes them. The file
 * functions are loops over those classes: they check for a stop request, read one fixed-size
 * block, feed it in and take a short read as the end of the file. AesCbcTransformFile also owns
 * its destination and removes it when a later step fails.
 */
#include "platform/core/Crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <system_error>

namespace ob::Crypto {

namespace {

constexpr std::string_view CancelledText = "Cancelled.";
constexpr std::string_view BadStreamText = "The data is not a valid AES-128-CBC stream for this key.";
constexpr std::string_view OutputLimitText = "The output exceeds its size limit.";

// Reports the oldest entry of OpenSSL's per-thread error queue and drops the rest, so that a later
// failure on this thread cannot pick up a stale reason. With an empty queue the text is just
// `what`.
std::string OpenSslError(std::string_view what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return std::string(what);
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

// Ignores the result of fclose. That is enough for reading; the writing path has to take the
// pointer out and close it itself to learn of a late write error.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenForReading(const std::filesystem::path& path, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "Cannot open " + path.filename().string() + ": " + std::generic_category().message(errno);
    }
    return file;
}

} // namespace

// `finished` lets Final be called again: the first call stores its result in `digest`, and later
// calls return that copy without touching the context, which cannot take a second final step.
struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    bool finished = false;
    Sha256Digest digest{};
};

Sha256::Sha256() : state(std::make_unique<State>()) {
    state->context = EVP_MD_CTX_new();
    // Allocation or initialisation failing leaves a null context; Final then reports the digest of
    // nothing rather than crashing, and the callers compare digests, so a mismatch shows.
    if (state->context != nullptr && EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(state->context);
        state->context = nullptr;
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(state->context); }

void Sha256::Update(std::span<const std::uint8_t> bytes) {
    if (state->finished || state->context == nullptr || bytes.empty()) {
        return;
    }
    EVP_DigestUpdate(state->context, bytes.data(), bytes.size());
}

void Sha256::Update(std::string_view text) {
    Update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Sha256Digest Sha256::Final() {
    if (!state->finished) {
        state->finished = true;
        unsigned int length = 0;
        if (state->context != nullptr) {
            EVP_DigestFinal_ex(state->context, state->digest.data(), &length);
        }
    }
    return state->digest;
}

Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

Sha256Digest Sha256Of(std::string_view text) {
    return Sha256Of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool Sha256File(const std::filesystem::path& path, Sha256Digest& out, std::string& error, std::stop_token stop) {
    File file = OpenForReading(path, error);
    if (!file) {
        return false;
    }
    Sha256 hash;
    std::vector<std::uint8_t> block(FileBlockBytes);
    for (;;) {
        if (stop.stop_requested()) {
            error = CancelledText;
            return false;
        }
        // A file whose size is an exact multiple of the block needs one more read to find its end:
        // 131072 bytes give two full blocks of 65536 and then a read of 0, which Update ignores.
        const std::size_t read = std::fread(block.data(), 1, block.size(), file.get());
        hash.Update(std::span(block.data(), read));
        // fread returns a short count both at the end and on an error; only ferror tells them
        // apart. Without that check the digest of a partly read file would pass as that of the
        // whole.
        if (read < block.size()) {
            if (std::ferror(file.get()) != 0) {
                error = "Cannot read " + path.filename().string();
                return false;
            }
            break;
        }
    }
    // `out` is written only here, so a failed or cancelled call leaves the caller's digest as it
    // was.
    out = hash.Final();
    return true;
}

std::string ToHex(std::span<const std::uint8_t> bytes, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

bool TryParseHex(std::string_view text, std::span<std::uint8_t> out) {
    if (text.size() != out.size() * 2) {
        return false;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    // Checked in full before the first write, so a bad digit anywhere leaves `out` untouched.
    for (const char c : text) {
        if (nibble(c) < 0) {
            return false;
        }
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The shift binds tighter than the or: "3F" becomes 3 << 4 | 15 = 63. The length check at
        // the top keeps 2 * i + 1 inside the text.
        out[i] = static_cast<std::uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
    }
    return true;
}

bool TryParseSha256Hex(std::string_view text, Sha256Digest& out) { return TryParseHex(text, out); }

bool RandomBytes(std::span<std::uint8_t> out) {
    return out.empty() || RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

std::string RandomHexId() {
    std::array<std::uint8_t, RandomIdBytes> bytes{};
    if (!RandomBytes(bytes)) {
        std::random_device device;
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(device());
        }
    }
    return ToHex(bytes);
}

// A null `context` means the set-up failed, with the reason kept in `setupError` because a
// constructor has no `error` to fill. `ended` marks a stream that was finished or failed midway;
// its context stays allocated until the destructor.
struct AesCbcStream::State {
    EVP_CIPHER_CTX* context = nullptr;
    CipherDirection direction = CipherDirection::Encrypt;
    std::string setupError;
    bool ended = false;
};

AesCbcStream::AesCbcStream(CipherDirection direction, const AesKey& key, const AesIv& iv)
    : state(std::make_unique<State>()) {
    state->direction = direction;
    state->context = EVP_CIPHER_CTX_new();
    if (state->context == nullptr) {
        state->setupError = OpenSslError("Cannot create the cipher");
        return;
    }
    const int encrypt = direction == CipherDirection::Encrypt ? 1 : 0;
    // The padding stays at OpenSSL's default, which is on; Finish depends on that.
    if (EVP_CipherInit_ex(state->context, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt) != 1) {
        state->setupError = OpenSslError("Cannot set up AES-128-CBC");
        EVP_CIPHER_CTX_free(state->context);
        state->context = nullptr;
    }
}

AesCbcStream::~AesCbcStream() { EVP_CIPHER_CTX_free(state->context); }

bool AesCbcStream::Update(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, std::string& error) {
    if (state->context == nullptr) {
        error = state->setupError.empty() ? "The cipher stream has ended." : state->setupError;
        return false;
    }
    if (state->ended) {
        error = "The cipher stream has ended.";
        return false;
    }
    // OpenSSL takes int lengths; feed large inputs in pieces that fit.
    constexpr std::size_t MaxPiece = 1u << 30;
    while (!in.empty()) {
        const std::size_t piece = std::min(in.size(), MaxPiece);
        const std::size_t start = out.size();
        // The call may write up to a block more than it takes in, because of bytes held from
        // earlier calls, so room is added first and cut back to the real count afterwards.
        // Encrypting 20 bytes on a fresh stream grows `out` by 36, writes 16 and keeps 4 inside
        // the context.
        out.resize(start + piece + AesBlockBytes);
        int written = 0;
        if (EVP_CipherUpdate(state->context, out.data() + start, &written, in.data(), static_cast<int>(piece)) != 1) {
            out.resize(start);
            state->ended = true;
            error = OpenSslError("AES-128-CBC failed");
            return false;
        }
        out.resize(start + static_cast<std::size_t>(written));
        in = in.subspan(piece);
    }
    return true;
}

bool AesCbcStream::Finish(std::vector<std::uint8_t>& out, std::string& error) {
    if (state->context == nullptr || state->ended) {
        error = state->setupError.empty() ? "The cipher stream has ended." : state->setupError;
        return false;
    }
    state->ended = true;
    const std::size_t start = out.size();
    // One block is the most that can come out. Encrypting 20 bytes, the 4 held ones and 12 padding
    // bytes make the last block, 32 in total; encrypting 16 adds a full block of padding.
    // Decrypting leaves 0 to 15 bytes here.
    out.resize(start + AesBlockBytes);
    int written = 0;
    if (EVP_CipherFinal_ex(state->context, out.data() + start, &written) != 1) {
        out.resize(start);
        ERR_clear_error();
        error = state->direction == CipherDirection::Decrypt ? std::string(BadStreamText)
                                                             : OpenSslError("AES-128-CBC failed");
        return false;
    }
    out.resize(start + static_cast<std::size_t>(written));
    return true;
}

bool AesCbcTransform(CipherDirection direction, std::span<const std::uint8_t> in, const AesKey& key, const AesIv& iv,
                     std::vector<std::uint8_t>& out, std::string& error) {
    AesCbcStream stream(direction, key, iv);
    // Collected apart from `out`, so that a failure leaves the caller's vector alone and `in` may
    // be a view of it.
    std::vector<std::uint8_t> result;
    result.reserve(in.size() + AesBlockBytes);
    if (!stream.Update(in, result, error) || !stream.Finish(result, error)) {
        return false;
    }
    out = std::move(result);
    return true;
}

bool AesCbcTransformFile(CipherDirection direction, const std::filesystem::path& source,
                         const std::filesystem::path& destination, const AesKey& key, const AesIv& iv,
                         std::string& error, const AesFileOptions& options) {
    File input = OpenForReading(source, error);
    if (!input) {
        return false;
    }
    // O_EXCL: create a new file, fail when one exists (a link included), so that a transform never
    // writes through a file or link somebody else put there. A decrypted map is the game's own
    // copy: with `ownerOnly` no other user of the machine may read it.
    const int descriptor =
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.ownerOnly ? 0600 : 0666);
    File output(descriptor >= 0 ? ::fdopen(descriptor, "wb") : nullptr);
    if (descriptor >= 0 && !output) {
        ::close(descriptor);
    }
    if (!output) {
        error = "Cannot create " + destination.filename().string() + ": " + std::generic_category().message(errno);
        return false;
    }
    // Called only after the destination was created here, so it cannot delete a file that was
    // there before. The handle is closed before the removal, and a removal error is ignored to
    // keep the original reason in `error`.
    auto fail = [&](std::string text) {
        error = std::move(text);
        output.reset();
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        return false;
    };

    AesCbcStream stream(direction, key, iv);
    std::vector<std::uint8_t> block(FileBlockBytes);
    std::vector<std::uint8_t> transformed;
    transformed.reserve(FileBlockBytes + AesBlockBytes);
    std::uint64_t outputBytes = 0;
    auto flush = [&]() -> bool {
        // Counted before the write, so bytes past the limit never reach the file; output of
        // exactly the limit passes.
        outputBytes += transformed.size();
        if (outputBytes > options.maxOutputBytes) {
            return fail(std::string(OutputLimitText));
        }
        if (!transformed.empty() &&
            std::fwrite(transformed.data(), 1, transformed.size(), output.get()) != transformed.size()) {
            return fail("Cannot write " + destination.filename().string());
        }
        transformed.clear();
        return true;
    };

    for (;;) {
        if (options.stop.stop_requested()) {
            return fail(std::string(CancelledText));
        }
        const std::size_t read = std::fread(block.data(), 1, block.size(), input.get());
        if (read < block.size() && std::ferror(input.get()) != 0) {
            return fail("Cannot read " + source.filename().string());
        }
        std::string streamError;
        if (!stream.Update(std::span(block.data(), read), transformed, streamError)) {
            return fail(streamError);
        }
        if (!flush()) {
            return false;
        }
        if (read < block.size()) {
            break;
        }
    }
    std::string streamError;
    // Padding is checked only at this point, so when decrypting fails here earlier blocks have
    // already been written; `fail` removes them with the file.
    if (!stream.Finish(transformed, streamError)) {
        return fail(streamError);
    }
    if (!flush()) {
        return false;
    }
    // fwrite may only have filled the stream's buffer, so a full disk can first show up here or in
    // fclose.
    if (std::fflush(output.get()) != 0) {
        return fail("Cannot write " + destination.filename().string());
    }
    File closing = std::move(output);
    // Released before closing, because fclose ends the FILE even when it fails, and the deleter
    // must not close it again. `output` is already empty then, so the reset in `fail` does
    // nothing.
    if (std::fclose(closing.release()) != 0) {
        return fail("Cannot write " + destination.filename().string());
    }
    return true;
}

} // namespace ob::Crypto
