/*
 * Checks hashing, hex text, random ids and AES-128-CBC, both in memory and on files. Published
 * vectors anchor the results, and the other paths are then compared with the one-shot functions:
 * pieces against whole buffers, files against memory. Inputs are deterministic, so a failure
 * repeats exactly. Failing calls are checked for their error text and for what they leave behind,
 * meaning an untouched output buffer or no destination file.
 */
#include "platform/core/Crypto.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace ob {
namespace {

namespace fs = std::filesystem;
using namespace Crypto;
using test::TempDir;

// Each step relies on unsigned 32-bit wraparound. The top byte is taken because the low bits of
// such a generator repeat after short periods. The same size and seed give the same bytes every
// time.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed = 7) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed;
    for (std::uint8_t& byte : bytes) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    // Takes digits in pairs, so "0fa5" gives 15 and 165; a last unpaired digit would be dropped.
    // std::stoi throws if a pair does not start with a hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Truncates an existing file, and the stream closes on return, so a read that follows sees the
// complete contents.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators copy raw bytes without skipping whitespace, and the empty braces are
    // the end iterator. A file that cannot be opened reads as an empty vector.
    return {std::istreambuf_iterator<char>(in), {}};
}

AesKey TestKey() {
    AesKey key{};
    const auto bytes = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    // The copy has no bounds check: the 32 digits must decode to exactly the 16 bytes of the key.
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

AesIv TestIv() {
    // Bytes 00 to 0f, the initialisation vector that belongs to the published CBC example below.
    AesIv iv{};
    for (std::size_t i = 0; i < iv.size(); ++i) {
        iv[i] = static_cast<std::uint8_t>(i);
    }
    return iv;
}

TEST(CryptoTest, Sha256MatchesPublishedDigests) {
    struct Case {
        std::string text;
        std::string digest;
    };
    // The 56-byte text leaves no room for the end marker and 8-byte length in its 64-byte block
    // (56 + 1 + 8 = 65), so padding spills into a second block. The million letters cover a long
    // run of blocks.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToHex(Sha256Of(c.text)), c.digest) << c.text.substr(0, 20);
        // Fed in uneven pieces, the digest is the same.
        Sha256 hash;
        // Pieces grow as 1, 4, 13, 40, so their edges fall at varying places within the hash
        // blocks. substr shortens the last piece, and for the empty text Update is never called.
        for (std::size_t at = 0, piece = 1; at < c.text.size(); at += piece, piece = piece * 3 + 1) {
            hash.Update(std::string_view(c.text).substr(at, piece));
        }
        EXPECT_EQ(ToHex(hash.Final()), c.digest);
    }
}

TEST(CryptoTest, FileDigestEqualsBufferDigestAcrossBlocks) {
    TempDir dir;
    // The sizes sit at the edges of a block-wise read loop: nothing to read, one byte short of a
    // block, exactly one block, and several blocks with a remainder.
    for (const std::size_t size : {std::size_t{0}, FileBlockBytes - 1, FileBlockBytes, 3 * FileBlockBytes + 7}) {
        const auto bytes = Pattern(size);
        WriteBytes(dir / "file", bytes);
        Sha256Digest digest{};
        std::string error;
        ASSERT_TRUE(Sha256File(dir / "file", digest, error)) << error;
        EXPECT_EQ(digest, Sha256Of(bytes)) << size;
    }
    Sha256Digest digest{};
    std::string error;
    EXPECT_FALSE(Sha256File(dir / "missing", digest, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;

    std::stop_source stop;
    // The stop is requested before the call, so the result does not depend on timing. The file
    // still has the largest size from the loop.
    stop.request_stop();
    EXPECT_FALSE(Sha256File(dir / "file", digest, error, stop.get_token()));
    EXPECT_EQ(error, "Cancelled.");
}

TEST(CryptoTest, HexTextRoundTripsAndRejectsMalformedDigests) {
    const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(ToHex(bytes), "000fa5ff");
    EXPECT_EQ(ToHex(bytes, true), "000FA5FF");

    const std::string good = ToHex(Sha256Of("abc"));
    std::string upper = ToHex(Sha256Of("abc"), true);
    struct Case {
        std::string text;
        bool valid;
    };
    // The case with a leading space and the one ending in "g" have the right length of 64, so only
    // a check of each character rejects them. Both letter cases are accepted.
    const Case cases[] = {
        {good, true},
        {upper, true},
        {good.substr(1), false},
        {good + "0", false},
        {" " + good.substr(1), false},
        {good.substr(0, 63) + "g", false},
        {"", false},
    };
    for (const Case& c : cases) {
        Sha256Digest parsed{};
        EXPECT_EQ(TryParseSha256Hex(c.text, parsed), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(parsed, Sha256Of("abc"));
        }
    }
}

TEST(CryptoTest, RandomIdsAreThirtyTwoLowerHexDigitsAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = RandomHexId();
        ASSERT_EQ(id.size(), 32u);
        for (const char c : id) {
            ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
        }
        seen.insert(id);
    }
    // 1000 ids form 499,500 pairs; among evenly spread 128-bit values a repeat is practically
    // impossible, so a duplicate points to the generator.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(CryptoTest, AesCbcMatchesPublishedVectorAndPadsAFullBlock) {
    // The four-block example of the AES modes recommendation, CBC-AES128.
    const auto plain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                               "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto cipher = FromHex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE(AesCbcTransform(CipherDirection::Encrypt, plain, TestKey(), TestIv(), out, error)) << error;
    // PKCS#7 adds a whole block of padding to block-aligned input.
    ASSERT_EQ(out.size(), plain.size() + AesBlockBytes);
    // Only the first 64 of the 80 bytes are compared, since the published example has no padding
    // block. The decryption below covers the last 16.
    EXPECT_TRUE(std::equal(cipher.begin(), cipher.end(), out.begin()));

    std::vector<std::uint8_t> back;
    ASSERT_TRUE(AesCbcTransform(CipherDirection::Decrypt, out, TestKey(), TestIv(), back, error)) << error;
    EXPECT_EQ(back, plain);
}

TEST(CryptoTest, AesStreamRoundTripsAnySizeInAnyPieces) {
    // Sizes lie around the 16-byte block: 15 pads to 16, while 16 and 17 both become 32. Size 0
    // never calls Update, and Finish alone must produce one block of padding.
    for (const std::size_t size : {0, 1, 15, 16, 17, 4096, 65537}) {
        const auto plain = Pattern(size, static_cast<std::uint32_t>(size));
        AesCbcStream encrypt(CipherDirection::Encrypt, TestKey(), TestIv());
        std::vector<std::uint8_t> cipher;
        std::string error;
        for (std::size_t at = 0, piece = 1; at < plain.size(); at += piece, piece = piece * 2 + 3) {
            // subspan, unlike substr, does not shorten a range that runs past the end, so the size
            // has to be limited here.
            const std::size_t take = std::min(piece, plain.size() - at);
            ASSERT_TRUE(encrypt.Update(std::span(plain).subspan(at, take), cipher, error)) << error;
        }
        ASSERT_TRUE(encrypt.Finish(cipher, error)) << error;
        EXPECT_EQ(cipher.size(), (size / AesBlockBytes + 1) * AesBlockBytes);

        std::vector<std::uint8_t> oneShot;
        ASSERT_TRUE(AesCbcTransform(CipherDirection::Encrypt, plain, TestKey(), TestIv(), oneShot, error));
        EXPECT_EQ(cipher, oneShot) << size;

        AesCbcStream decrypt(CipherDirection::Decrypt, TestKey(), TestIv());
        std::vector<std::uint8_t> back;
        // Steps of 5 never match the 16-byte block, so the stream must carry partial blocks from
        // one call to the next. Output is appended to the vector, not replaced.
        for (std::size_t at = 0; at < cipher.size(); at += 5) {
            ASSERT_TRUE(decrypt.Update(std::span(cipher).subspan(at, std::min<std::size_t>(5, cipher.size() - at)),
                                       back, error));
        }
        ASSERT_TRUE(decrypt.Finish(back, error)) << error;
        EXPECT_EQ(back, plain) << size;
        // A finished stream takes nothing more.
        EXPECT_FALSE(decrypt.Update(plain, back, error));
    }
}

TEST(CryptoTest, DamagedOrForeignCipherTextIsRefused) {
    // 100 bytes become 112, with 12 bytes of padding in the last block. A wrong key or a changed
    // last block is noticed through that padding, and roughly one random block in 256 happens to
    // end in valid padding. Keep pattern, key and IV fixed, or recheck these cases after changing
    // them.
    const auto plain = Pattern(100);
    std::vector<std::uint8_t> cipher;
    std::string error;
    ASSERT_TRUE(AesCbcTransform(CipherDirection::Encrypt, plain, TestKey(), TestIv(), cipher, error));

    AesKey otherKey = TestKey();
    otherKey[0] ^= 0x01;
    std::vector<std::uint8_t> truncated(cipher.begin(), cipher.end() - 1);
    std::vector<std::uint8_t> lastBlockFlipped = cipher;
    lastBlockFlipped.back() ^= 0x5a;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        AesKey key;
    };
    // The truncated data has 111 bytes, not a multiple of 16. Empty data is refused too, because
    // even empty plain text encrypts to one block.
    const Case cases[] = {
        {"wrong key", cipher, otherKey},
        {"truncated", truncated, TestKey()},
        {"damaged padding", lastBlockFlipped, TestKey()},
        {"empty", {}, TestKey()},
    };
    for (const Case& c : cases) {
        // Starts with known content to show that a failed call leaves the caller's buffer as it
        // was.
        std::vector<std::uint8_t> out{1, 2, 3};
        error.clear();
        EXPECT_FALSE(AesCbcTransform(CipherDirection::Decrypt, c.data, c.key, TestIv(), out, error)) << c.name;
        EXPECT_EQ(error, "The data is not a valid AES-128-CBC stream for this key.") << c.name;
        EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3})) << c.name;
    }
}

TEST(CryptoTest, FileTransformRoundTripsAndLeavesNothingOnFailure) {
    TempDir dir;
    const auto plain = Pattern(3 * FileBlockBytes + 100);
    WriteBytes(dir / "plain", plain);
    std::string error;
    ASSERT_TRUE(
        AesCbcTransformFile(CipherDirection::Encrypt, dir / "plain", dir / "cipher", TestKey(), TestIv(), error))
        << error;
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(AesCbcTransform(CipherDirection::Encrypt, plain, TestKey(), TestIv(), expected, error));
    EXPECT_EQ(ReadBytes(dir / "cipher"), expected);
    ASSERT_TRUE(AesCbcTransformFile(CipherDirection::Decrypt, dir / "cipher", dir / "back", TestKey(), TestIv(), error))
        << error;
    EXPECT_EQ(ReadBytes(dir / "back"), plain);

    // An existing destination is never written through.
    WriteBytes(dir / "taken", {9, 9, 9});
    EXPECT_FALSE(
        AesCbcTransformFile(CipherDirection::Decrypt, dir / "cipher", dir / "taken", TestKey(), TestIv(), error));
    EXPECT_EQ(ReadBytes(dir / "taken"), (std::vector<std::uint8_t>{9, 9, 9}));

    AesKey otherKey = TestKey();
    otherKey[15] ^= 0x80;
    std::stop_source stopped;
    stopped.request_stop();
    struct Case {
        const char* name;
        AesKey key;
        std::uint64_t maxOutputBytes;
        bool cancelled;
        std::string error;
    };
    const Case cases[] = {
        {"wrong key", otherKey, UINT64_MAX, false, "The data is not a valid AES-128-CBC stream for this key."},
        {"size cap", TestKey(), FileBlockBytes, false, "The output exceeds its size limit."},
        {"cancelled", TestKey(), UINT64_MAX, true, "Cancelled."},
    };
    // The cases share one destination. Each failure must leave no file there, or the next case
    // would be refused for an existing destination instead of its own reason. A wrong key shows
    // only at the padding in the last block, after the earlier blocks have been processed.
    for (const Case& c : cases) {
        AesFileOptions options;
        options.maxOutputBytes = c.maxOutputBytes;
        if (c.cancelled) {
            options.stop = stopped.get_token();
        }
        error.clear();
        EXPECT_FALSE(
            AesCbcTransformFile(CipherDirection::Decrypt, dir / "cipher", dir / "out", c.key, TestIv(), error, options))
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.name;
    }
    // The exact size passes the cap.
    AesFileOptions exact;
    // The cap counts the bytes produced, here the plain text without padding, and is inclusive.
    exact.maxOutputBytes = plain.size();
    ASSERT_TRUE(
        AesCbcTransformFile(CipherDirection::Decrypt, dir / "cipher", dir / "out", TestKey(), TestIv(), error, exact))
        << error;
}

TEST(CryptoTest, AnOwnerOnlyDestinationIsReadableByItsOwnerAlone) {
    TempDir dir;
    WriteBytes(dir / "plain", Pattern(100));
    for (bool ownerOnly : {false, true}) {
        const fs::path out = dir / (ownerOnly ? "private" : "shared");
        AesFileOptions options;
        options.ownerOnly = ownerOnly;
        std::string error;
        ASSERT_TRUE(
            AesCbcTransformFile(CipherDirection::Encrypt, dir / "plain", out, TestKey(), TestIv(), error, options))
            << error;
        const fs::perms others = fs::perms::group_all | fs::perms::others_all;
        // Without the option at least one group or other permission bit must be set, with it none;
        // no exact mode is required.
        EXPECT_EQ((fs::status(out).permissions() & others) == fs::perms::none, ownerOnly) << out;
    }
}

} // namespace
} // namespace ob
