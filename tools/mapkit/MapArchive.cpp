/*
 * Writes map archives as ZIP files, both proper ones built from a map description and a set of
 * deliberately malformed ones for trying out an importer. Either way the content is first gathered
 * as a list of entries and then handed to WriteArchive. That function uses libzip for ordinary
 * lists and a hand-written ZIP writer for lists with forged header fields or repeated names.
 * BuildArchive goes through a scratch folder that it removes again, while WriteHostileArchives
 * starts from one small valid map and changes one aspect for each case. Functions return false on
 * failure and leave the reason in the error argument.
 */
#include "mapkit/MapArchive.h"

#include "mapkit/MapKit.h"
#include "platform/core/Crypto.h"
#include "platform/render/ImageCodec.h"

#include <fmt/format.h>
#include <zip.h>

#include <array>
#include <ctime>
#include <fstream>
#include <set>

namespace ob::mapkit {

namespace {

namespace fs = std::filesystem;

// The archive of a 500 MiB map may be at most this large; one byte more is refused on its size alone.
constexpr std::uint64_t MaximumArchiveBytes = 524288000;
// Declared sizes that pass each entry's own limit but not the map's total.
constexpr std::uint64_t HalfOverTotal = MaximumArchiveBytes / 2 + 1;
// The case with too many entries is filled to one more than this.
constexpr std::size_t MaximumEntries = 2048;
// One MiB. The oversized map.xml adds this many spaces to a valid document, so it is certain to
// exceed the limit.
constexpr std::size_t MaximumXmlBytes = 1048576;
// The Unix mode of a symbolic link: file type 0120000 with permissions 0777.
constexpr std::uint32_t LinkMode = 0120777;
// Bzip2's number in the ZIP format. It is written into the headers while the data stays as it is,
// so the entry does not hold real bzip2 data.
constexpr std::uint16_t Bzip2Method = 12;
// The high byte 3 names Unix as the creating system and the low byte 20 stands for version 2.0 of
// the format.
constexpr std::uint16_t UnixMadeBy = (3u << 8) | 20u;
constexpr std::uint16_t ZipVersion = 20;
// 1980-01-01 00:00 in MS-DOS time and date.
constexpr std::uint16_t FixedDosTime = 0;
// The day takes the lowest five bits, the month the next four, and the year counts from 1980 above
// them, so year zero adds nothing.
constexpr std::uint16_t FixedDosDate = (1u << 5) | 1u;

// The CRC-32 that ZIP uses, taken a byte at a time through a table. The table is built on the
// first call and kept. Empty input gives 0, because the starting value and the final inversion
// cancel out.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                // The polynomial is in reflected form, so the bits leave at the low end and the
                // shift goes to the right.
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) {
        crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// Writes the low 16 bits with the low byte first, as ZIP requires, whatever the byte order of the
// machine. Higher bits are dropped without a sign, so callers keep lengths and counts within
// range.
void Put16(std::string& out, std::uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

// The low half goes first, so the signature 0x04034b50 comes out as the bytes 50 4B 03 04.
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Tells whether a list asks for something libzip would not write as given: a forged size, mode,
// method or encryption flag, or a name that occurs twice. The deflate wish does not count, and the
// raw writer ignores it and stores the data.
bool NeedsRawWriter(const std::vector<ArchiveEntry>& entries) {
    std::set<std::string> names;
    for (const ArchiveEntry& entry : entries) {
        if (entry.declaredBytes || entry.unixMode || entry.method || entry.encryptedFlag ||
            !names.insert(entry.name).second) {
            return true;
        }
    }
    return false;
}

// Stored entries only, no data descriptors, no ZIP64: every size must fit in 32 bits.
bool WriteRaw(const fs::path& path, const std::vector<ArchiveEntry>& entries, std::string& error) {
    // The local entries and the central directory grow side by side in memory and are joined at
    // the end, because the directory has to follow the last entry.
    std::string body;
    std::string directory;
    for (const ArchiveEntry& entry : entries) {
        // Without a forged size the real one is declared, so an entry that is here for another
        // reason still has consistent headers.
        const std::uint64_t declared = entry.declaredBytes.value_or(entry.bytes.size());
        if (declared > 0xFFFFFFFFu || entry.bytes.size() > 0xFFFFFFFFu) {
            error = "raw archive entries are limited to 4 GiB";
            return false;
        }
        // Bit 0 marks an entry as encrypted. Only the mark is set; the data is written as it is.
        const std::uint16_t flags = entry.encryptedFlag ? 1u : 0u;
        const std::uint16_t method = entry.method.value_or(0);
        // Taken from the real bytes, so a forged size stays the one thing that does not fit.
        const std::uint32_t crc = Crc32(entry.bytes);
        // Has to be read before the local header is appended, because the directory entry points
        // to the start of that header.
        const auto offset = std::uint32_t(body.size());
        Put32(body, 0x04034b50u);
        Put16(body, ZipVersion);
        Put16(body, flags);
        Put16(body, method);
        Put16(body, FixedDosTime);
        Put16(body, FixedDosDate);
        Put32(body, crc);
        // The compressed size is the true number of bytes that follow, so a reader can still step
        // to the next entry. The declared size goes into the uncompressed field below, where the
        // two may disagree.
        Put32(body, std::uint32_t(entry.bytes.size()));
        Put32(body, std::uint32_t(declared));
        Put16(body, std::uint32_t(entry.name.size()));
        // No extra field, so the data begins right after the name.
        Put16(body, 0);
        body += entry.name;
        body.append(reinterpret_cast<const char*>(entry.bytes.data()), entry.bytes.size());

        Put32(directory, 0x02014b50u);
        // A reader takes the upper half of the external attributes as a Unix mode when the
        // creating system is Unix, so a mode needs this value to have an effect.
        Put16(directory, entry.unixMode ? UnixMadeBy : ZipVersion);
        Put16(directory, ZipVersion);
        Put16(directory, flags);
        Put16(directory, method);
        Put16(directory, FixedDosTime);
        Put16(directory, FixedDosDate);
        Put32(directory, crc);
        Put32(directory, std::uint32_t(entry.bytes.size()));
        Put32(directory, std::uint32_t(declared));
        Put16(directory, std::uint32_t(entry.name.size()));
        // These four zeros are the extra field length, the comment length, the disk number and the
        // internal attributes.
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        // The mode sits in the upper 16 bits: the link mode 0120777 is 0xA1FF and becomes
        // 0xA1FF0000.
        Put32(directory, entry.unixMode ? (*entry.unixMode << 16) : 0u);
        Put32(directory, offset);
        directory += entry.name;
    }
    std::string end;
    // The end record, which readers look for first and which leads them to the directory.
    Put32(end, 0x06054b50u);
    Put16(end, 0);
    Put16(end, 0);
    // The count appears twice, for this disk and for the whole archive. Both fields are 16 bits
    // wide, which the 2049 entries of the largest case fit.
    Put16(end, std::uint32_t(entries.size()));
    Put16(end, std::uint32_t(entries.size()));
    Put32(end, std::uint32_t(directory.size()));
    // The directory follows the entries directly, so the length of the body is also its offset.
    Put32(end, std::uint32_t(body.size()));
    Put16(end, 0);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << body << directory << end;
    // Closed before the check, so that a failure while the last buffered bytes are flushed is
    // noticed too.
    out.close();
    if (!out) {
        error = fmt::format("cannot write {}", path.filename().string());
        return false;
    }
    return true;
}

// Writes an archive whose entries are all consistent. Nearly all of the work happens in zip_close,
// so the calls before it mostly collect instructions. After any failure the archive is discarded,
// which frees it without writing.
bool WriteWithLibzip(const fs::path& path, const std::vector<ArchiveEntry>& entries, std::string& error) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = fmt::format("cannot create {}: {}", path.filename().string(), zip_error_strerror(&e));
        zip_error_fini(&e);
        return false;
    }
    // libzip turns a time into MS-DOS fields through the local time zone; a time made from fixed
    // local fields comes back as the same fields in any zone.
    std::tm fixed{};
    fixed.tm_year = 2000 - 1900;
    fixed.tm_mon = 0;
    fixed.tm_mday = 1;
    fixed.tm_hour = 12;
    // Lets mktime work out whether daylight saving applies, which depends on the local zone.
    fixed.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&fixed);
    for (const ArchiveEntry& entry : entries) {
        // The zero leaves the buffer with the caller. libzip reads it when the archive is closed,
        // so the entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        const zip_int64_t index =
            source != nullptr ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source != nullptr) {
                // The archive takes over the source only when adding succeeds, so a failed add
                // leaves it to be freed here.
                zip_source_free(source);
            }
            error = fmt::format("{}: {}", entry.name, zip_strerror(archive));
            zip_discard(archive);
            return false;
        }
        const auto at = zip_uint64_t(index);
        // The 9 is the strongest deflate level and has no meaning for stored entries. The fixed
        // time and the mode of a regular file, 0100644, keep the headers independent of the
        // machine's clock and file permissions.
        if (zip_set_file_compression(archive, at, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9) != 0 ||
            zip_file_set_mtime(archive, at, stamp, 0) != 0 ||
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0) {
            error = fmt::format("{}: {}", entry.name, zip_strerror(archive));
            zip_discard(archive);
            return false;
        }
    }
    if (zip_close(archive) != 0) {
        error = fmt::format("cannot write {}: {}", path.filename().string(), zip_strerror(archive));
        // A failed close leaves the archive open, so it still has to be released.
        zip_discard(archive);
        return false;
    }
    return true;
}

// Escapes text for use between tags, not inside attributes, since quotes stay as they are. Going
// character by character keeps the ampersands it writes from being escaped again: "a<b&c" becomes
// "a&lt;b&amp;c". The bytes of UTF-8 letters match none of the cases and pass through.
std::string Escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Gives "1" for a JSON true and "0" for everything else, including a missing key, the number 1 and
// the text "true".
std::string Flag(const nlohmann::json& catalogue, const char* key) {
    const auto found = catalogue.find(key);
    return found != catalogue.end() && found->is_boolean() && found->get<bool>() ? "1" : "0";
}

// A missing key and a value that is not text both give an empty string, so the element is still
// written.
std::string TextOf(const nlohmann::json& catalogue, const char* key) {
    const auto found = catalogue.find(key);
    return found != catalogue.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

using Elements = std::vector<std::pair<std::string, std::string>>;

// The baseline that the map.xml cases vary. The screenshot name is empty because the small test
// map has no picture.
Elements ValidElements(std::string_view minimalVersion = "1.0") {
    return {{"NameMapRu", "Враждебная карта"},
            {"NameMapEn", "Hostile map"},
            {"DescriptionRu", "Проверка"},
            {"DescriptionEn", "A check"},
            {"Author", "mapkit"},
            {"MapForPowerfulPhone", "0"},
            {"IsSupportIos", "0"},
            {"MinimalVersionGame", std::string(minimalVersion)},
            {"FileScreenshotName", ""}};
}

// Works on its own copy and returns it. A name that is not in the list changes nothing and gives
// no sign of it, so callers have to spell it exactly.
Elements With(Elements elements, std::string_view name, std::string value) {
    for (auto& [key, text] : elements) {
        if (key == name) {
            text = std::move(value);
        }
    }
    return elements;
}

// A small valid map with two 64-byte data files and a map.xml. The order is relied upon: the CRC
// case takes the first entry to be "Resource".
std::vector<ArchiveEntry> Complete(const Elements& elements = ValidElements()) {
    return {DataEntry("Resource", std::vector<std::uint8_t>(64, 0x52)),
            DataEntry("Scene", std::vector<std::uint8_t>(64, 0x53)), TextEntry("map.xml", MapXmlText(elements))};
}

// `entries` with the entry named `name` changed by `change`.
template <typename F>
std::vector<ArchiveEntry> Changed(std::vector<ArchiveEntry> entries, std::string_view name, F change) {
    // The name is compared before the change is made, so a change may rename the entry. If no
    // entry matches, the list comes back as it was and the case would be a valid archive.
    for (ArchiveEntry& entry : entries) {
        if (entry.name == name) {
            change(entry);
        }
    }
    return entries;
}

} // namespace

ArchiveEntry DataEntry(std::string name, std::vector<std::uint8_t> bytes) {
    ArchiveEntry entry;
    entry.name = std::move(name);
    entry.bytes = std::move(bytes);
    return entry;
}

ArchiveEntry TextEntry(std::string name, std::string_view text) {
    ArchiveEntry entry;
    entry.name = std::move(name);
    entry.bytes = Bytes(text);
    return entry;
}

// Data that needs nothing unusual goes through libzip, so proper archives are not written by the
// forging code.
bool WriteArchive(const fs::path& path, const std::vector<ArchiveEntry>& entries, std::string& error) {
    return NeedsRawWriter(entries) ? WriteRaw(path, entries, error) : WriteWithLibzip(path, entries, error);
}

// Escapes the texts but not the element names, which must already be valid XML names. The document
// ends in "</Map>" and a newline, and the oversized case counts on those seven characters.
std::string MapXmlText(const Elements& elements) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Map>\n";
    for (const auto& [name, text] : elements) {
        out += fmt::format("  <{0}>{1}</{0}>\n", name, Escape(text));
    }
    out += "</Map>\n";
    return out;
}

// Lists the elements in the same order as ValidElements, with values from the map's catalogue and
// the screenshot's file name from the caller.
Elements MapXmlElements(const MapDescription& map, std::string_view screenshot) {
    const nlohmann::json& c = map.catalogue;
    return {{"NameMapRu", TextOf(c, "NameMapRu")},
            {"NameMapEn", TextOf(c, "NameMapEn")},
            {"DescriptionRu", TextOf(c, "DescriptionRu")},
            {"DescriptionEn", TextOf(c, "DescriptionEn")},
            {"Author", TextOf(c, "Author")},
            {"MapForPowerfulPhone", Flag(c, "MapForPowerfulPhone")},
            {"IsSupportIos", Flag(c, "IsSupportIos")},
            {"MinimalVersionGame", TextOf(c, "MinimalVersionGame")},
            {"FileScreenshotName", std::string(screenshot)}};
}

bool BuildArchive(const MapDescription& description, const fs::path& outFile, std::string& error) {
    MapDescription map = description;
    // Protection is switched off on a copy, both in the field and in the catalogue, so that the
    // two agree and the caller's description stays untouched.
    map.protect = false;
    map.catalogue["UseProtect"] = false;
    // The random part keeps builds that run at the same time out of each other's folder.
    const fs::path scratch = fs::temp_directory_path() / ("oblimar-mapkit-" + Crypto::RandomHexId());
    BuildResult built;
    const bool ok = BuildMap(map, scratch, std::nullopt, built, error);
    std::vector<ArchiveEntry> entries;
    if (ok) {
        for (const std::string_view file : {ResourceFile, SceneFile, PreviewFile}) {
            ArchiveEntry entry;
            entry.name = file;
            if (!ImageCodec::ReadFile(scratch / file, entry.bytes, MaximumArchiveBytes, error)) {
                // Leaves fewer than three entries in the list, which the check after the clean-up
                // takes as failure. The reason is already in the error text.
                break;
            }
            // A PNG is compressed already.
            entry.deflate = file != PreviewFile;
            entries.push_back(std::move(entry));
        }
    }
    std::error_code ignored;
    // Runs before any return, so the scratch folder goes after a failed build too. Its own errors
    // are kept apart so that they do not replace the real reason.
    fs::remove_all(scratch, ignored);
    if (!ok || entries.size() != 3) {
        return false;
    }
    // Puts map.xml after the resource and the scene and before the preview, whose name it carries
    // as the screenshot.
    entries.insert(entries.begin() + 2,
                   TextEntry(std::string(MapXmlFile), MapXmlText(MapXmlElements(map, PreviewFile))));
    return WriteArchive(outFile, entries, error);
}

bool BuildArchiveFile(const fs::path& descriptionFile, const fs::path& outFile, std::string& error) {
    std::vector<std::uint8_t> bytes;
    // The description may be at most 16 MiB.
    if (!ImageCodec::ReadFile(descriptionFile, bytes, 16u << 20, error)) {
        return false;
    }
    // The last argument turns exceptions off, so broken JSON comes back as a discarded value and
    // is reported below.
    const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    MapDescription map;
    if (document.is_discarded()) {
        error = fmt::format("{}: not valid JSON", descriptionFile.filename().string());
        return false;
    }
    if (!ParseDescription(document, map, error)) {
        // Puts the file name in front of the parser's own message.
        error = fmt::format("{}: {}", descriptionFile.filename().string(), error);
        return false;
    }
    return BuildArchive(map, outFile, error);
}

// Writes one archive for each case into the folder and lists its name and path in `out`. The list
// is started afresh, and a case is entered before its file is written, so after a failure the last
// one listed may have no usable file.
bool WriteHostileArchives(const fs::path& folder, std::string_view newerGameVersion, std::vector<HostileArchive>& out,
                          std::string& error) {
    std::error_code code;
    fs::create_directories(folder, code);
    if (code) {
        error = fmt::format("cannot make {}: {}", folder.string(), code.message());
        return false;
    }
    out.clear();
    const auto add = [&](std::string name, const std::vector<ArchiveEntry>& entries,
                         std::string_view extension = ".zip") {
        // The path is made before the name is moved into the list, which leaves the name empty.
        const fs::path path = folder / (name + std::string(extension));
        out.push_back({std::move(name), path});
        return WriteArchive(path, entries, error);
    };
    const auto renamed = [](std::string_view from, std::string to) {
        return Changed(Complete(), from, [&](ArchiveEntry& e) { e.name = to; });
    };
    // The name rule refuses these before any entry is looked up, so none needs its entry.
    const auto screenshot = [&](std::string name) {
        return Complete(With(ValidElements(), "FileScreenshotName", std::move(name)));
    };
    std::vector<ArchiveEntry> many = Complete();
    // Ends at 2049 entries, one above the limit. The running number is the current size, so the
    // names start at extra/0003.txt and none repeats.
    while (many.size() <= MaximumEntries) {
        many.push_back(TextEntry(fmt::format("extra/{:04}.txt", many.size()), "x"));
    }
    // Each entity repeats the one before it ten times, so "c" grows to 10 * 10 * 10 = 1000
    // characters. The result stays small, and what is tried is the refusal of entity declarations
    // as such.
    const std::string billionLaughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE Map [\n <!ENTITY a \"aaaaaaaaaa\">\n"
                                      " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                                      " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
                                      "<Map><NameMapRu>&c;</NameMapRu><NameMapEn>&c;</NameMapEn></Map>\n";
    // The entity asks the parser to pull in a file from outside the document. A parser that
    // followed it would put that file's content into the map's name.
    const std::string external =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Map [ <!ENTITY secret SYSTEM \"../../x/Resource\"> ]>\n"
        "<Map><NameMapRu>&secret;</NameMapRu><NameMapEn>x</NameMapEn></Map>\n";
    std::string oversizedXml = MapXmlText(ValidElements());
    // Seven characters from the end is just before the closing tag, so the document stays well
    // formed and is wrong in its size alone.
    oversizedXml.insert(oversizedXml.size() - 7, std::string(MaximumXmlBytes, ' '));
    // The && chain stops at the first archive that cannot be written, with the error still
    // describing that one.
    const bool written =
        add("parent_folders_slash", renamed("Resource", "../../x/Resource")) &&
        add("parent_folders_backslash", renamed("Scene", "..\\..\\Scene")) &&
        add("absolute_name", renamed("Resource", "/x/Resource")) &&
        add("drive_letter", renamed("Resource", "C:/Resource")) &&
        add("link_resource", Changed(Complete(), "Resource",
                                     [](ArchiveEntry& e) {
                                         // The data of a link entry is the path it points to, here
                                         // one outside the map's own folder.
                                         e.bytes = Bytes("../../x/Resource");
                                         e.unixMode = LinkMode;
                                     })) &&
        add("scene_in_two_folders",
            [] {
                // Leaves no "Scene" at the top level but one in each of two folders, so there is
                // no single match to choose.
                std::vector<ArchiveEntry> entries =
                    Changed(Complete(), "Scene", [](ArchiveEntry& e) { e.name = "a/Scene"; });
                entries.push_back(DataEntry("b/Scene", std::vector<std::uint8_t>(64, 0x53)));
                return entries;
            }()) &&
        add("name_twice",
            [] {
                std::vector<ArchiveEntry> entries = Complete();
                // The repeated name sends the list to the raw writer, since libzip refuses to add
                // a name twice.
                entries.push_back(DataEntry("Resource", std::vector<std::uint8_t>(64, 0x52)));
                return entries;
            }()) &&
        add("lower_case_scene", renamed("Scene", "scene")) &&
        add("empty_resource", Changed(Complete(), "Resource", [](ArchiveEntry& e) { e.bytes.clear(); })) &&
        add("too_many_entries", many) &&
        add("declared_total_too_large",
            [] {
                std::vector<ArchiveEntry> entries = Complete();
                for (ArchiveEntry& e : entries) {
                    if (e.name != "map.xml") {
                        // Two entries of 262144001 bytes declare 524288002 together, two more than
                        // the limit, although either one alone is well below it.
                        e.declaredBytes = HalfOverTotal;
                    }
                }
                return entries;
            }()) &&
        add("larger_than_declared", Changed(Complete(), "Resource",
                                            [](ArchiveEntry& e) {
                                                // 200000 real bytes stand behind a declared 100, so
                                                // a reader that trusts the header would make room
                                                // for far too little.
                                                e.bytes.assign(200000, 0x52);
                                                e.declaredBytes = 100;
                                            })) &&
        add("smaller_than_declared",
            Changed(Complete(), "Resource", [](ArchiveEntry& e) { e.declaredBytes = e.bytes.size() + 4096; })) &&
        add("encrypted_entry", Changed(Complete(), "Scene", [](ArchiveEntry& e) { e.encryptedFlag = true; })) &&
        add("unknown_method", Changed(Complete(), "Scene", [](ArchiveEntry& e) { e.method = Bzip2Method; })) &&
        add("doctype_entity_expansion",
            Changed(Complete(), "map.xml", [&](ArchiveEntry& e) { e.bytes = Bytes(billionLaughs); })) &&
        add("doctype_external_entity",
            Changed(Complete(), "map.xml", [&](ArchiveEntry& e) { e.bytes = Bytes(external); })) &&
        add("map_xml_too_large",
            Changed(Complete(), "map.xml", [&](ArchiveEntry& e) { e.bytes = Bytes(oversizedXml); })) &&
        add("not_xml", Changed(Complete(), "map.xml", [](ArchiveEntry& e) { e.bytes = Bytes("NameMapRu = x"); })) &&
        add("blank_names", Complete(With(With(ValidElements(), "NameMapRu", "  "), "NameMapEn", "\t"))) &&
        add("ios_flag_word", Complete(With(ValidElements(), "IsSupportIos", "yes"))) &&
        add("screenshot_folder", screenshot("a/b.png")) && add("screenshot_drive", screenshot("c:x")) &&
        add("screenshot_parent", screenshot("..")) && add("screenshot_reserved", screenshot("Resource")) &&
        add("newer_game", Complete(ValidElements(newerGameVersion))) && add("rar_name", Complete(), ".rar");
    if (!written) {
        return false;
    }
    // A stored entry whose data no longer matches its CRC: the first entry's data starts after its
    // 30-byte local header and its name.
    const auto file = [&](std::string name) {
        // Lists a case and gives back its path without writing anything, for the files below that
        // are not finished by a plain WriteArchive.
        const fs::path path = folder / (name + ".zip");
        out.push_back({std::move(name), path});
        return path;
    };
    {
        const fs::path path = file("crc_mismatch");
        std::vector<ArchiveEntry> entries = Complete();
        entries[0].unixMode = 0100644u; // through the raw writer, so the data lies stored
        if (!WriteArchive(path, entries, error)) {
            return false;
        }
        std::fstream patch(path, std::ios::binary | std::ios::in | std::ios::out);
        // For "Resource" this is 30 + 8 + 10 = 48, the eleventh data byte. It changes from 0x52 to
        // 0x01 while the sizes stay right, so nothing but the checksum gives it away.
        patch.seekp(30 + std::streamoff(entries[0].name.size()) + 10);
        patch.put('\x01');
    }
    {
        std::ofstream junk(file("not_a_zip"), std::ios::binary | std::ios::trunc);
        junk << "This is a text file with a .zip name, not an archive.\n";
    }
    {
        const fs::path path = file("cut_central_directory");
        if (!WriteArchive(path, Complete(), error)) {
            return false;
        }
        // The end record is 22 bytes long here, so cutting 40 removes it together with the last 18
        // bytes of the directory.
        fs::resize_file(path, fs::file_size(path) - 40, code);
    }
    {
        const fs::path path = file("archive_too_large");
        // Creates an empty file first, because resizing needs one that exists.
        std::ofstream(path, std::ios::binary | std::ios::trunc).close();
        // Sparse: the size is all that is tried.
        fs::resize_file(path, MaximumArchiveBytes + 1, code);
    }
    if (code) {
        error = code.message();
        return false;
    }
    return true;
}

} // namespace ob::mapkit
