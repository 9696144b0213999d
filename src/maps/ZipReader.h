#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

struct zip;

// One entry of an archive as its central directory describes it. Nothing here has been checked
// against the entry's data: every field is the archive maker's claim.
struct ZipEntry {
    std::string name;                // the full stored name, folders included, as UTF-8
    std::uint64_t declaredBytes = 0; // uncompressed length the directory declares
    std::uint64_t compressedBytes = 0;
    std::uint16_t method = 0; // 0 stored, 8 deflate, anything else another method
    bool encrypted = false;   // any encryption, traditional or AES
    bool link = false;        // a symbolic link by its Unix mode
    bool directory = false;   // the name ends in a separator
};

// A ZIP archive opened read-only for untrusted input: libzip's consistency checks on open (local
// headers against the central directory), names and sizes taken from the central directory, and
// entries streamed through one fixed block so that no entry's size decides an allocation. The CRC
// of an entry is checked by the read when its data ends. Errors are values with a one-line reason.
// One thread at a time.
class ZipReader {
public:
    static constexpr std::size_t BlockBytes = 65536;

    static constexpr std::string_view NotZipText = "Not a ZIP archive.";
    static constexpr std::string_view DamagedText = "Damaged ZIP archive.";
    // Followed by the name stored twice.
    static constexpr std::string_view DuplicateText = "Duplicate file name: ";

    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Opens `path`; false with the reason when it is missing, not a ZIP or inconsistent.
    bool Open(const std::filesystem::path& path, std::string& error);
    void Close();
    // Entries in the central directory; 0 before Open.
    std::uint64_t EntryCount() const;
    // The directory's description of entry `index`.
    bool Entry(std::uint64_t index, ZipEntry& out, std::string& error) const;
    // Streams the data of entry `index` to `sink` in blocks of at most BlockBytes. `sink` returns
    // false to stop the read early (the caller keeps its own reason); the result is then true.
    // False with the reason when the data cannot be read or its CRC does not match.
    bool Stream(std::uint64_t index, const std::function<bool(std::span<const std::uint8_t>)>& sink,
                std::string& error);

private:
    zip* archive = nullptr;
};
