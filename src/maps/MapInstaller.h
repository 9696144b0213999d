#pragma once

#include "platform/core/Routine.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

class MapLoaderManager;
class MapXmlReader;
class ZipReader;
struct ZipEntry;

// Installs a player map from a ZIP archive: file access, the platform's file picker, then on a
// worker the checks and the unpacking into a staging folder MapInstallTemp/<32 hex>, and one rename
// into CustomMaps/MapFromInstaller<32 hex>, the step that makes the map visible. The archive is
// someone else's: only "Resource", "Scene", "map.xml" and the screenshot are unpacked, each by its
// fixed name (never by the path the archive gives), and an archive with a name that leaves its
// folder, a link, an encrypted entry or another method is refused whole. A failed or cancelled
// install removes its staging folder and leaves CustomMaps as it was.
class MapInstaller {
public:
    MapInstaller() = delete;

    struct ExtractionResult {
        bool Success = false;
        std::string ErrorEn;     // on failure
        std::string ErrorRu;     // on failure
        std::string NameMapRu;   // on success, trimmed
        std::string NameMapEn;   // on success, trimmed
        bool supportIos = false; // the map is built for iOS
    };

    // The values of a player map's "map.xml" as both the installer and the map list accept them.
    struct MapXmlFields {
        std::string NameMapRu;     // trimmed, not blank
        std::string NameMapEn;     // trimmed, not blank
        std::string DescriptionRu; // as written; "" when absent
        std::string DescriptionEn;
        std::string Author;
        bool ForPowerfulPhone = false;  // MapForPowerfulPhone is "1"
        bool SupportIos = false;        // IsSupportIos is "1"; absent counts as "0"
        std::string MinimalVersionGame; // as written; "" when absent
        std::string FileScreenshotName; // trimmed; "" for none
    };

    // A stop request seen by the unpacking.
    class Cancelled : public std::runtime_error {
    public:
        Cancelled() : std::runtime_error("Installation cancelled.") {}
    };

    // 1 while an installation runs anywhere in the process; changed only by atomic exchange.
    static inline std::atomic<int> installing{0};

    static constexpr std::uint64_t MaximumMapBytes = 524288000;
    static constexpr std::uint64_t MaximumXmlBytes = 1048576;
    static constexpr std::uint64_t MaximumScreenshotBytes = 16777216;
    static constexpr std::uint64_t MaximumEntries = 2048;
    // Room left on the disk beyond the map itself, so that an install never fills it.
    static constexpr std::uint64_t FreeSpaceMarginBytes = 33554432;
    static constexpr std::string_view InstallTempFolder = "MapInstallTemp";
    static constexpr std::string_view FolderPrefix = "MapFromInstaller";
    static constexpr std::string_view MapXmlName = "map.xml";
    static constexpr std::string_view ArchiveExtension = "zip";

    // ---- texts ----
    static constexpr std::string_view AnotherEn = "Another map installation is in progress.";
    static constexpr std::string_view AnotherRu = "Установка другой карты ещё не завершена.";
    static constexpr std::string_view GrantEn = "Please grant access to files in settings.";
    static constexpr std::string_view GrantRu = "Предоставьте доступ к файлам в настройках.";
    static constexpr std::string_view PickerOpenEn = "Close the current file picker first.";
    static constexpr std::string_view PickerOpenRu = "Сначала закройте открытое окно выбора файла.";
    static constexpr std::string_view NothingPickedEn = "File selection cancelled.";
    static constexpr std::string_view NothingPickedRu = "Выбор файла отменён.";
    static constexpr std::string_view CancelledEn = "Installation cancelled.";
    static constexpr std::string_view CancelledRu = "Установка отменена.";
    static constexpr std::string_view FailedEn = "Installation failed: ";
    static constexpr std::string_view FailedRu = "Ошибка установки: ";

    static constexpr std::string_view ExpectedZipText = "Expected a ZIP archive.";
    static constexpr std::string_view ArchiveTooLargeText = "Archive exceeds 500 MiB.";
    static constexpr std::string_view TooManyEntriesText = "Too many archive entries.";
    static constexpr std::string_view DeclaredTooLargeText = "Unpacked map exceeds 500 MiB.";
    static constexpr std::string_view DuplicateText = "Duplicate file name: "; // as ZipReader says it
    static constexpr std::string_view MissingText = "Missing or empty ";
    static constexpr std::string_view NoSpaceText = "Not enough free storage.";
    static constexpr std::string_view MetadataText = "Invalid map.xml metadata.";
    static constexpr std::string_view ScreenshotText = "Invalid screenshot file name.";
    static constexpr std::string_view FileTooLargeText = "File too large: ";
    static constexpr std::string_view SizeLimitText = "Unpacked map exceeds size limit.";
    static constexpr std::string_view TruncatedText = "Truncated archive entry.";
    static constexpr std::string_view UnsafePathText = "Unsafe path in archive: ";
    static constexpr std::string_view LinkText = "Links are not allowed in map archives: ";
    static constexpr std::string_view UnsupportedText = "Unsupported archive entry: ";
    static constexpr std::string_view NewerGameText = "This map needs a newer version of the game.";
    static constexpr std::string_view DamagedEntryText = "Damaged archive entry: ";

    // Picks an archive with the platform's file picker and installs it; `out` gets the result.
    // Never throws. `token` cancels the wait for permission or for the picker, and the unpacking
    // (which then removes its staging folder). Main thread.
    static ob::Routine PickAndInstallMapAsync(std::stop_token token, ExtractionResult* out);
    // Checks and unpacks `archivePath` into a staging folder under `root` and moves it into
    // root/CustomMaps. Any thread. Throws Cancelled on a stop request, else std::runtime_error with
    // the English message; the staging folder is gone either way.
    static ExtractionResult ExtractTargetFiles(const std::filesystem::path& archivePath,
                                               const std::filesystem::path& root, std::stop_token token);
    // Unpacks entry `index` of `archive` into the new file `destination` in blocks of 64 KiB, at most
    // `limit` bytes and never more than the entry declared; `runningTotal` counts all unpacked bytes
    // of the map. The file is flushed to the disk before this returns.
    static void Extract(ZipReader& archive, std::uint64_t index, const ZipEntry& entry,
                        const std::filesystem::path& destination, std::uint64_t limit, std::uint64_t& runningTotal,
                        std::stop_token token);
    static ExtractionResult Failure(std::string_view en, std::string_view ru);

    // Reads `xml` as the installer and the list accept it; false with the English reason.
    static bool ReadMapXml(const MapXmlReader& xml, MapXmlFields& out, std::string& error);
    // A screenshot is a map id-like bare file name that is none of the map's own files.
    static bool IsValidScreenshotName(std::string_view name);
    // `text` made safe for a rich-text label: a "<" can no longer open a tag.
    static std::string PlainText(std::string_view text);
    // Deletes the installed player map `id` of `list`: its folder (checked as a direct child of
    // CustomMaps with no link in it), then its tile and its list entries, and its "downloaded" flag
    // set to 0. None when it is gone, else the reason it stays (the map then stays listed).
    static std::optional<std::string> DeletePlayerMap(MapLoaderManager& list, std::string_view id);
    // At process start: removes MapInstallTemp under `root`, whatever a killed install left there.
    static void ClearStaging(const std::filesystem::path& root);
    // The engine's persistent data folder, unless a test set another.
    static std::filesystem::path PersistentRoot();
    static void SetPersistentRoot(std::filesystem::path root);
};
