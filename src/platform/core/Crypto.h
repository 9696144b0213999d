#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

// SHA-256, random identifiers and AES-128-CBC with PKCS#7 padding, on OpenSSL 3. Map downloads check
// their files against the catalogue's hashes, the preview cache names files by the hash of their
// address, and protected map bundles are AES-128-CBC streams. Every failure is a false return with a
// one-line reason in `error`; nothing throws. All functions are safe to call from any thread.
namespace Crypto {

constexpr std::size_t Sha256Bytes = 32;
constexpr std::size_t AesKeyBytes = 16; // AES-128
constexpr std::size_t AesIvBytes = 16;  // one cipher block
constexpr std::size_t AesBlockBytes = 16;
// Files are read and written in blocks of this size, so that a file of any size streams through a
// fixed buffer.
constexpr std::size_t FileBlockBytes = 64 * 1024;
// Random identifiers (staging folders, decrypted copies) carry this many random bytes: 32 hex digits.
constexpr std::size_t RandomIdBytes = 16;

using Sha256Digest = std::array<std::uint8_t, Sha256Bytes>;
using AesKey = std::array<std::uint8_t, AesKeyBytes>;
using AesIv = std::array<std::uint8_t, AesIvBytes>;

// Incremental SHA-256 for data that arrives in pieces. Final ends it; Update or Final after that
// starts nothing new (Final returns the same digest again).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(std::span<const std::uint8_t> bytes);
    void Update(std::string_view text);
    Sha256Digest Final();

private:
    struct State;
    std::unique_ptr<State> state;
};

// The digest of a whole buffer or text (the UTF-8 bytes as given).
Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes);
Sha256Digest Sha256Of(std::string_view text);
// Streams a file through SHA-256 in FileBlockBytes blocks. A stop request ends it with
// "Cancelled." in `error`.
bool Sha256File(const std::filesystem::path& path, Sha256Digest& out, std::string& error, std::stop_token stop = {});

// Two hex digits per byte, lower case unless `upperCase`.
std::string ToHex(std::span<const std::uint8_t> bytes, bool upperCase = false);
// Exactly two hex digits per byte of `out`, either case, no separators or spaces; anything else is
// false and leaves `out` as it was.
bool TryParseHex(std::string_view text, std::span<std::uint8_t> out);
// Exactly 64 hex digits, either case, no separators or spaces; anything else is false.
bool TryParseSha256Hex(std::string_view text, Sha256Digest& out);

// Fills `out` from the operating system's cryptographic generator; false only when it fails.
bool RandomBytes(std::span<std::uint8_t> out);
// RandomIdBytes random bytes as 32 lower-case hex digits without separators (a file or folder name
// that no other run or call will pick). Never fails: should the generator fail it falls back on
// std::random_device.
std::string RandomHexId();

enum class CipherDirection : std::uint8_t { Encrypt, Decrypt };

// One AES-128-CBC stream with PKCS#7 padding. Feed it any piece sizes; output lags by up to one
// block, and Finish writes the padded last block (encrypting) or checks and strips the padding
// (decrypting). After a failure or Finish every further call fails.
class AesCbcStream {
public:
    AesCbcStream(CipherDirection direction, const AesKey& key, const AesIv& iv);
    ~AesCbcStream();
    AesCbcStream(const AesCbcStream&) = delete;
    AesCbcStream& operator=(const AesCbcStream&) = delete;

    // Appends the transformed bytes of `in` to `out`.
    bool Update(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, std::string& error);
    // Appends the last bytes to `out`. Decrypting, a wrong key, a truncated input or damaged
    // padding fails here with "The data is not a valid AES-128-CBC stream for this key.".
    bool Finish(std::vector<std::uint8_t>& out, std::string& error);

private:
    struct State;
    std::unique_ptr<State> state;
};

// The whole of `in` encrypted or decrypted in one call.
bool AesCbcTransform(CipherDirection direction, std::span<const std::uint8_t> in, const AesKey& key, const AesIv& iv,
                     std::vector<std::uint8_t>& out, std::string& error);

struct AesFileOptions {
    // The largest output in bytes; more fails with "The output exceeds its size limit.".
    std::uint64_t maxOutputBytes = UINT64_MAX;
    // A stop request fails the transform with "Cancelled.".
    std::stop_token stop;
    // The destination is made readable and writable by its owner only (mode 0600).
    bool ownerOnly = false;
};

// Streams `source` through AES-128-CBC into `destination` in FileBlockBytes blocks. The destination
// is created as a new file (an existing one is an error, never overwritten); on any failure it is
// deleted, so a failed or cancelled transform leaves nothing behind.
bool AesCbcTransformFile(CipherDirection direction, const std::filesystem::path& source,
                         const std::filesystem::path& destination, const AesKey& key, const AesIv& iv,
                         std::string& error, const AesFileOptions& options = {});

} // namespace Crypto

} // namespace ob
