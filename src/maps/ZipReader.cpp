/*
 * Reads a ZIP archive through libzip, holding one open handle that Open sets and Close gives up. A
 * caller opens the archive, asks for the entry count, looks at an entry's description by index and
 * then streams its data. Failures come back as false with a text in `error`. Open turns libzip's
 * codes into the reader's own texts and looks for the repeated name when that was the reason.
 */
#include "maps/ZipReader.h"

#include <zip.h>

#include <sys/stat.h>

#include <array>
#include <memory>
#include <set>

namespace {

// The text is copied before zip_error_fini, because the string libzip returns belongs to the error
// object.
std::string LibzipText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// libzip's consistency check refuses a name stored twice without saying which; opened again without
// the check (which tolerates it), the directory tells.
std::string DuplicateName(const std::filesystem::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    std::string found;
    if (archive != nullptr) {
        std::set<std::string> names;
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count && found.empty(); ++i) {
            const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
            if (name != nullptr && !names.insert(name).second) {
                // For the names a, b, a the third insert fails and a is kept. It is copied here
                // because the pointer is libzip's and ends with the archive.
                found = name;
            }
        }
        zip_discard(archive);
    }
    return std::string(ZipReader::DuplicateText) + found;
}

} // namespace

ZipReader::~ZipReader() { Close(); }

void ZipReader::Close() {
    if (archive != nullptr) {
        // Discarding closes the archive without writing anything. The null afterwards lets Open
        // and the destructor call Close again.
        zip_discard(archive);
        archive = nullptr;
    }
}

bool ZipReader::Open(const std::filesystem::path& path, std::string& error) {
    // The former archive goes first, so after a failed Open the reader holds none and EntryCount
    // gives 0.
    Close();
    int code = 0;
    archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive != nullptr) {
        return true;
    }
    switch (code) {
    case ZIP_ER_EXISTS:
        error = DuplicateName(path);
        break;
    case ZIP_ER_NOZIP:
        error = NotZipText;
        break;
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        error = DamagedText;
        break;
    default:
        error = LibzipText(code);
        break;
    }
    return false;
}

std::uint64_t ZipReader::EntryCount() const {
    if (archive == nullptr) {
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    return count > 0 ? std::uint64_t(count) : 0;
}

bool ZipReader::Entry(std::uint64_t index, ZipEntry& out, std::string& error) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An index past the last entry fails in zip_stat_index and gets the same text as damage.
    if (archive == nullptr || zip_stat_index(archive, index, 0, &stat) != 0) {
        error = DamagedText;
        return false;
    }
    // libzip flags in `valid` which fields it filled in; an entry lacking one of these four is
    // refused before `out` is touched.
    constexpr zip_uint64_t Needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((stat.valid & Needed) != Needed || stat.name == nullptr) {
        error = DamagedText;
        return false;
    }
    out = ZipEntry{};
    out.name = stat.name;
    out.declaredBytes = stat.size;
    out.compressedBytes = stat.comp_size;
    out.method = stat.comp_method;
    out.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
    out.directory = !out.name.empty() && (out.name.back() == '/' || out.name.back() == '\\');
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
        // Unix archives keep the file mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, octal
        // 120777, which is a symbolic link.
        out.link = S_ISLNK(attributes >> 16);
    }
    return true;
}

bool ZipReader::Stream(std::uint64_t index, const std::function<bool(std::span<const std::uint8_t>)>& sink,
                       std::string& error) {
    if (archive == nullptr) {
        error = DamagedText;
        return false;
    }
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) {
        error = zip_strerror(archive);
        return false;
    }
    // One block for the whole entry: the entry's claimed size never sizes a buffer.
    std::array<std::uint8_t, BlockBytes> block;
    for (;;) {
        // If reads fill the block, 150000 bytes arrive as 65536, 65536 and 18928, then 0. An empty
        // entry never reaches the sink.
        const zip_int64_t read = zip_fread(file.get(), block.data(), block.size());
        if (read < 0) {
            // libzip checks the CRC and the length against the directory when the data ends.
            error = zip_file_strerror(file.get());
            return false;
        }
        if (read == 0) {
            return true;
        }
        // Stopping here comes before the end of the data, so true does not mean that the CRC
        // matched.
        if (!sink(std::span<const std::uint8_t>(block.data(), std::size_t(read)))) {
            return true;
        }
    }
}
