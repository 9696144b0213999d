/*
 * Installs a player's map from a zip archive and deletes installed ones. PickAndInstallMapAsync
 * waits frame by frame for the permission and the chosen file, then runs ExtractTargetFiles on the
 * task pool and turns its result or exception into an ExtractionResult. The extraction judges
 * every entry's header before it unpacks anything, writes the needed files into a random staging
 * folder, and publishes them with a single rename. A stop token reaches from the caller down to
 * each block written, and one atomic flag admits a single installation at a time.
 */
#include "maps/MapInstaller.h"

#include "maps/DataMapUi.h"
#include "maps/MapKeys.h"
#include "maps/MapLoaderManager.h"
#include "maps/MapStorage.h"
#include "maps/MapXmlReader.h"
#include "maps/ZipReader.h"
#include "platform/core/BuildInfo.h"
#include "platform/core/Crypto.h"
#include "platform/core/Engine.h"
#include "platform/core/Files.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"
#include "platform/core/Task.h"
#include "platform/core/VolumeSpace.h"
#include "platform/ui/FilePicker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ReservedNames[] = {MapStorage::ResourceFileName, MapStorage::SceneFileName,
                                              MapInstaller::MapXmlName};
// The zero-width space keeps a "<" from opening a rich-text tag and draws nothing.
constexpr std::string_view TagBreak = "\u200B";

fs::path& RootOverride() {
    static fs::path root;
    return root;
}

[[noreturn]] void Fail(std::string message) { throw std::runtime_error(message); }

// The range from tab to carriage return also covers line feed, vertical tab and form feed,
// whatever the locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The last part of an entry's name, split at both separators: archives made on Windows use "\".
std::string_view LastPart(std::string_view name) {
    // The name maps\a/Scene gives Scene. A name that ends in a separator gives an empty part,
    // which is how folder entries are told apart later.
    const auto cut = name.find_last_of("/\\");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// A name that, taken as a path, would leave the folder it is unpacked into.
bool IsUnsafeName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    if (name.front() == '/' || name.front() == '\\') {
        return true;
    }
    // A drive prefix such as C: is refused as well, with or without a separator after it.
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
        return true;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto end = name.find_first_of("/\\", start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
        // Only a whole part counts: a/../b is refused, a..b/c passes.
        if (part == "..") {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

// A storage folder must not be reached through a link anywhere below the data folder: a link
// there would send the unpacked files elsewhere.
void CheckStorageFolder(const fs::path& root, const fs::path& folder) {
    if (!ob::Files::FindLinkOnPath(folder, root).empty()) {
        throw MapStorageError(MapStorage::LinkedDirectoryText);
    }
}

void SyncPath(const fs::path& path, int flags) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link.
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        Fail(path.filename().string() + ": " + std::strerror(errno));
    }
    const bool synced = ::fsync(descriptor) == 0;
    // close may overwrite errno, so the reason of a failed fsync is kept first.
    const int savedErrno = errno;
    ::close(descriptor);
    if (!synced) {
        Fail(path.filename().string() + ": " + std::strerror(savedErrno));
    }
}

// Removes the staging folder on every way out of the unpacking.
struct StagingCleanup {
    fs::path staging;
    // Stays false until the folder has been created by this run; a folder that was already there
    // is not ours to remove.
    bool armed = false;
    ~StagingCleanup() {
        if (!armed) {
            return;
        }
        std::error_code code;
        // remove_all never follows a link, so nothing outside the folder can go.
        fs::remove_all(staging, code);
        if (code) {
            ob::Log::Warning("Maps", "install staging folder {} not removed: {}", staging.filename().string(),
                             code.message());
        }
    }
};

} // namespace

MapInstaller::ExtractionResult MapInstaller::Failure(std::string_view en, std::string_view ru) {
    ExtractionResult result;
    result.Success = false;
    result.ErrorEn = en;
    result.ErrorRu = ru;
    return result;
}

bool MapInstaller::IsValidScreenshotName(std::string_view name) {
    // A screenshot named like one of the required files would be unpacked onto a file that already
    // exists in the staging folder.
    return MapStorage::IsValidId(name) &&
           std::find(std::begin(ReservedNames), std::end(ReservedNames), name) == std::end(ReservedNames);
}

std::string MapInstaller::PlainText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out.push_back(c);
        // Working byte by byte is enough for UTF-8, since this character's byte does not occur
        // inside a longer sequence.
        if (c == '<') {
            out += TagBreak;
        }
    }
    return out;
}

bool MapInstaller::ReadMapXml(const MapXmlReader& xml, MapXmlFields& out, std::string& error) {
    // On failure out keeps the fields read so far, so a caller may use it only after true.
    out = MapXmlFields{};
    out.NameMapRu = Trim(xml.FirstElementText("NameMapRu").value_or(""));
    out.NameMapEn = Trim(xml.FirstElementText("NameMapEn").value_or(""));
    // A missing element counts as 0, but any other text, such as true, makes the whole metadata
    // invalid.
    const std::string ios = Trim(xml.FirstElementText("IsSupportIos").value_or("0"));
    if (out.NameMapRu.empty() || out.NameMapEn.empty() || (ios != "0" && ios != "1")) {
        error = MetadataText;
        return false;
    }
    out.SupportIos = ios == "1";
    out.DescriptionRu = xml.FirstElementText("DescriptionRu").value_or("");
    out.DescriptionEn = xml.FirstElementText("DescriptionEn").value_or("");
    out.Author = xml.FirstElementText("Author").value_or("");
    // More lenient than the iOS flag: anything but 1 simply means no.
    out.ForPowerfulPhone = Trim(xml.FirstElementText("MapForPowerfulPhone").value_or("0")) == "1";
    out.MinimalVersionGame = xml.FirstElementText("MinimalVersionGame").value_or("");
    if (!MapLoaderManager::CheckVersionMap(out.MinimalVersionGame, ob::BuildInfo::Version())) {
        error = NewerGameText;
        return false;
    }
    out.FileScreenshotName = Trim(xml.FirstElementText("FileScreenshotName").value_or(""));
    if (!out.FileScreenshotName.empty() && !IsValidScreenshotName(out.FileScreenshotName)) {
        error = ScreenshotText;
        return false;
    }
    return true;
}

void MapInstaller::Extract(ZipReader& archive, std::uint64_t index, const ZipEntry& entry, const fs::path& destination,
                           std::uint64_t limit, std::uint64_t& runningTotal, std::stop_token token) {
    const std::string name(LastPart(entry.name));
    // The declared size is judged before the file is created, so an oversized entry leaves nothing
    // behind.
    if (entry.declaredBytes > limit) {
        Fail(std::string(FileTooLargeText) + name);
    }
    // O_EXCL demands a new file, so one entry cannot overwrite what another has written to the
    // staging folder.
    const int descriptor =
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP);
    if (descriptor < 0) {
        Fail(name + ": " + std::strerror(errno));
    }
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};

    enum class Stop { None, Cancelled, TooLarge, WriteFailed };
    // The callback notes why it stopped and returns false instead of throwing through the archive
    // reader; the switch below raises the matching exception once Stream has returned.
    Stop stop = Stop::None;
    std::string writeError;
    std::uint64_t count = 0;
    std::string readError;
    const bool read = archive.Stream(
        index,
        [&](std::span<const std::uint8_t> block) {
            if (token.stop_requested()) {
                stop = Stop::Cancelled;
                return false;
            }
            count += block.size();
            // This total is shared by all files of one installation, so several entries that each
            // keep to their own limit still cannot exceed the map's limit together.
            runningTotal += block.size();
            // An entry that yields more than it declared is lying about its size: stop it here, before
            // it can fill the disk up to the map's whole limit.
            if (count > limit || count > entry.declaredBytes || runningTotal > MaximumMapBytes) {
                // With 100 bytes declared and blocks of 64, the second block brings the count to
                // 128 and is refused before any of it is written.
                stop = Stop::TooLarge;
                return false;
            }
            const std::uint8_t* at = block.data();
            std::size_t left = block.size();
            while (left > 0) {
                // write may take only part of the block; the loop goes on from where it stopped
                // and repeats a call that a signal interrupted.
                const ssize_t written = ::write(descriptor, at, left);
                if (written < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    writeError = std::strerror(errno);
                    stop = Stop::WriteFailed;
                    return false;
                }
                at += written;
                left -= std::size_t(written);
            }
            return true;
        },
        readError);
    // Our own reasons to stop come first, because after one of them neither the count nor the read
    // result says anything about the archive.
    switch (stop) {
    case Stop::Cancelled:
        throw Cancelled();
    case Stop::TooLarge:
        Fail(std::string(SizeLimitText));
    case Stop::WriteFailed:
        Fail(name + ": " + writeError);
    case Stop::None:
        break;
    }
    // Tested before the read result, so an entry that ends early is reported as truncated even
    // when the reader also gave an error.
    if (count < entry.declaredBytes) {
        Fail(std::string(TruncatedText));
    }
    if (!read) {
        Fail(std::string(DamagedEntryText) + entry.name + " (" + readError + ")");
    }
    // Some write errors surface only at the flush, so it has to succeed while the file is still in
    // the staging folder.
    if (::fsync(descriptor) != 0) {
        Fail(name + ": " + std::strerror(errno));
    }
}

MapInstaller::ExtractionResult MapInstaller::ExtractTargetFiles(const fs::path& archivePath, const fs::path& root,
                                                                std::stop_token token) {
    const fs::path tempRoot = MapStorage::NormalPath(root / InstallTempFolder);
    const fs::path customMaps = MapStorage::NormalPath(root / MapStorage::CustomMapsFolder);
    // Declared before the archive and the XML reader, so it is destroyed after them and the folder
    // is removed once they are gone.
    StagingCleanup cleanup{tempRoot / ob::Crypto::RandomHexId()};
    const fs::path& staging = cleanup.staging;

    if (Lower(archivePath.extension().string()) != "." + std::string(ArchiveExtension)) {
        Fail(std::string(ExpectedZipText));
    }
    std::error_code code;
    const std::uintmax_t archiveBytes = fs::file_size(archivePath, code);
    if (code) {
        Fail(archivePath.filename().string() + ": " + code.message());
    }
    if (archiveBytes > MaximumMapBytes) {
        Fail(std::string(ArchiveTooLargeText));
    }

    // Both folders are checked before anything is created, since creating them through a link
    // would already write elsewhere.
    CheckStorageFolder(root, tempRoot);
    CheckStorageFolder(root, customMaps);
    fs::create_directories(tempRoot, code);
    if (code) {
        Fail(std::string(InstallTempFolder) + ": " + code.message());
    }
    // create_directory reports an existing folder as false without an error code, hence the
    // separate text.
    if (!fs::create_directory(staging, code) || code) {
        Fail(staging.filename().string() + ": " + (code ? code.message() : std::string("already exists")));
    }
    cleanup.armed = true;
    MapStorage::ValidateDirectory(tempRoot, staging);

    ZipReader archive;
    std::string error;
    if (!archive.Open(archivePath, error)) {
        Fail(error);
    }
    const std::uint64_t count = archive.EntryCount();
    if (count > MaximumEntries) {
        Fail(std::string(TooManyEntriesText));
    }
    struct Indexed {
        std::uint64_t index;
        ZipEntry entry;
    };
    // Entries are found by their last name part, wherever they sit in the archive; the index leads
    // back to the entry itself.
    std::map<std::string, Indexed, std::less<>> byName;
    std::uint64_t declaredTotal = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (token.stop_requested()) {
            throw Cancelled();
        }
        ZipEntry entry;
        if (!archive.Entry(i, entry, error)) {
            Fail(error);
        }
        if (IsUnsafeName(entry.name)) {
            Fail(std::string(UnsafePathText) + entry.name);
        }
        if (entry.link) {
            Fail(std::string(LinkText) + entry.name);
        }
        if (entry.encrypted || (entry.method != 0 && entry.method != 8)) {
            Fail(std::string(UnsupportedText) + entry.name);
        }
        // Comparing with what is left avoids a sum that could wrap. With a limit of 100 and 70
        // already declared, an entry of 40 is above the remaining 30 and is refused.
        if (entry.declaredBytes > MaximumMapBytes - std::min(declaredTotal, MaximumMapBytes)) {
            Fail(std::string(DeclaredTooLargeText));
        }
        declaredTotal += entry.declaredBytes;
        const std::string name(LastPart(entry.name));
        // Folder entries have nothing to unpack, but they have passed the same checks as files by
        // now.
        if (name.empty()) {
            continue;
        }
        // Since folders are dropped, a/Scene and b/Scene clash here and the archive is refused
        // rather than one of them picked.
        if (byName.contains(name)) {
            Fail(std::string(DuplicateText) + name);
        }
        byName.emplace(name, Indexed{i, std::move(entry)});
    }
    for (const std::string_view required : ReservedNames) {
        const auto found = byName.find(required);
        // A required file that declares no bytes is treated as missing.
        if (found == byName.end() || found->second.entry.declaredBytes == 0) {
            Fail(std::string(MissingText) + std::string(required));
        }
    }
    // When the free space is unknown the installation goes on. The total includes entries that
    // will not be unpacked, so the estimate is on the high side.
    if (const auto available = ob::VolumeSpace::AvailableBytes(root);
        available && *available < declaredTotal + FreeSpaceMarginBytes) {
        Fail(std::string(NoSpaceText));
    }

    std::uint64_t unpacked = 0;
    const auto unpack = [&](std::string_view name, std::uint64_t limit) {
        // The lookup is not tested, so the name must be in the map: the loop above proves it for
        // the required files, and the screenshot is looked up before its call.
        const Indexed& found = byName.find(name)->second;
        Extract(archive, found.index, found.entry, staging / name, limit, unpacked, token);
    };
    // The metadata goes first under its own small limit, so bad fields or a map for a newer game
    // are refused before the large files are unpacked.
    unpack(MapXmlName, MaximumXmlBytes);
    MapXmlReader xml;
    if (!xml.ParseFile(staging / MapXmlName, error)) {
        Fail(error);
    }
    MapXmlFields fields;
    if (!ReadMapXml(xml, fields, error)) {
        Fail(error);
    }
    unpack(MapStorage::ResourceFileName, MaximumMapBytes);
    unpack(MapStorage::SceneFileName, MaximumMapBytes);
    // A screenshot that is named in the metadata but absent from the archive is not an error; the
    // map is installed without it.
    if (!fields.FileScreenshotName.empty() && byName.contains(fields.FileScreenshotName)) {
        unpack(fields.FileScreenshotName, MaximumScreenshotBytes);
    }
    // The last point where a stop is obeyed; from here on the installation either finishes or
    // fails.
    if (token.stop_requested()) {
        throw Cancelled();
    }

    fs::create_directories(customMaps, code);
    if (code) {
        Fail(std::string(MapStorage::CustomMapsFolder) + ": " + code.message());
    }
    // Checked a second time, as the unpacking may have taken long and the folder may only just
    // have been created.
    CheckStorageFolder(root, customMaps);
    // The files were flushed one by one; the folder's own entries go too, so that after the rename
    // a crash can only leave the whole map or none of it.
    SyncPath(staging, O_RDONLY | O_DIRECTORY);
    // The folder gets a random name rather than the map's, so two maps with equal names, or one
    // map installed twice, do not collide.
    const fs::path installed = customMaps / (std::string(FolderPrefix) + ob::Crypto::RandomHexId());
    if (!ob::Files::RenameDirectory(staging, installed, error)) {
        Fail(error);
    }
    // The folder now has its final name, so there is nothing left for the cleanup to remove.
    cleanup.armed = false;
    SyncPath(customMaps, O_RDONLY | O_DIRECTORY);

    ExtractionResult result;
    result.Success = true;
    result.NameMapRu = fields.NameMapRu;
    result.NameMapEn = fields.NameMapEn;
    result.supportIos = fields.SupportIos;
    ob::Log::Info("Maps", "player map \"{}\" installed as {}", fields.NameMapEn, installed.filename().string());
    return result;
}

namespace {

// The worker's answer as a result: its exceptions become the failure texts.
MapInstaller::ExtractionResult Outcome(const ob::Task<MapInstaller::ExtractionResult>& task) {
    try {
        // TakeResult rethrows what the worker threw. A cancellation gets a fixed text, while other
        // failures append their reason to both languages.
        return task.TakeResult();
    } catch (const MapInstaller::Cancelled&) {
        return MapInstaller::Failure(MapInstaller::CancelledEn, MapInstaller::CancelledRu);
    } catch (const std::exception& exception) {
        return MapInstaller::Failure(std::string(MapInstaller::FailedEn) + exception.what(),
                                     std::string(MapInstaller::FailedRu) + exception.what());
    }
}

} // namespace

// No exception crosses a wait of this routine: every step answers with a value, and the worker's
// exception is turned into one only after its task ended. The waits are frame by frame: a condition
// object held across a suspension is destroyed twice by this compiler's coroutines.
ob::Routine MapInstaller::PickAndInstallMapAsync(std::stop_token token, ExtractionResult* out) {
    int expected = 0;
    // The flag goes from 0 to 1 in one step. The guard that resets it is declared only after this
    // test, so a refused call does not clear the flag of the installation that is running.
    if (!installing.compare_exchange_strong(expected, 1)) {
        *out = Failure(AnotherEn, AnotherRu);
        co_return;
    }
    // The flag goes back with the routine's frame: at its end, and when its owner stops it.
    struct Release {
        ~Release() { installing.exchange(0); }
    } release;
    // A running unpacking is told to stop when the routine goes before it has its result.
    struct StopWorker {
        ob::Task<ExtractionResult> task;
        ~StopWorker() {
            // Only asks the worker to stop and does not wait for it. The worker owns copies of its
            // paths, so it can outlive this frame and clean up its staging folder by itself.
            if (task.IsValid() && !task.IsDone()) {
                task.RequestStop();
            }
        }
    } worker;
    // Read here and copied into the worker's function, so the worker needs neither the override
    // nor the engine.
    const fs::path root = PersistentRoot();
    ob::FilePicker& picker = ob::FilePicker::Current();
    if (!picker.HasReadPermission()) {
        // Shared with the callback, because the answer may arrive after this routine and its frame
        // are gone.
        auto granted = std::make_shared<std::optional<bool>>();
        picker.RequestReadPermission([granted](bool answer) { *granted = answer; });
        const auto answered = [granted, token] { return granted->has_value() || token.stop_requested(); };
        while (!answered()) {
            co_await ob::WaitNextFrame{};
        }
    }
    if (token.stop_requested()) {
        *out = Failure(CancelledEn, CancelledRu);
        co_return;
    }
    // The picker is asked for the actual state, so the answer above only ends the wait.
    if (!picker.HasReadPermission()) {
        *out = Failure(GrantEn, GrantRu);
        co_return;
    }
    if (picker.IsShowing()) {
        *out = Failure(PickerOpenEn, PickerOpenRu);
        co_return;
    }
    auto picked = std::make_shared<std::optional<fs::path>>();
    picker.PickFile(std::string(ArchiveExtension), [picked](fs::path file) { *picked = std::move(file); });
    const auto chosen = [picked, token] { return picked->has_value() || token.stop_requested(); };
    {
        // Stopped by its owner while the picker shows, the routine closes it: nobody would read
        // the answer. The service is asked again, as a test may have replaced it meanwhile.
        struct ClosePicker {
            std::shared_ptr<std::optional<fs::path>> picked;
            ~ClosePicker() {
                if (!picked->has_value()) {
                    ob::FilePicker::Current().Cancel();
                }
            }
        } closer{picked};
        while (!chosen()) {
            co_await ob::WaitNextFrame{};
        }
    }
    if (token.stop_requested()) {
        picker.Cancel();
        *out = Failure(CancelledEn, CancelledRu);
        co_return;
    }
    // An empty path is the answer for a picker that was closed without a choice, which is why the
    // optional and the path are tested separately.
    if ((*picked)->empty()) {
        *out = Failure(NothingPickedEn, NothingPickedRu);
        co_return;
    }
    const fs::path archive = **picked;
    worker.task = ob::TaskPool::Instance().Run(
        [archive, root](std::stop_token stop) { return ExtractTargetFiles(archive, root, stop); });
    {
        // Passes a stop of the caller on to the worker, at once if it has already been requested.
        // The loop still waits for the task to end, so the result is read only from a finished
        // task and the staging folder is gone by then.
        std::stop_callback link(token, [task = worker.task] { task.RequestStop(); });
        const auto finished = [task = worker.task] { return task.IsDone(); };
        while (!finished()) {
            co_await ob::WaitNextFrame{};
        }
    }
    *out = Outcome(worker.task);
}

// Deletes the folder first and only then the tile, the list entries and the stored key, so a
// failure leaves the map listed as before. The id is still read after the entry has been erased,
// so it must not be a view into that entry.
std::optional<std::string> MapInstaller::DeletePlayerMap(MapLoaderManager& list, std::string_view id) {
    const auto entry = std::find_if(list.mapsData.begin(), list.mapsData.end(), [&](const MapLoaderManager::Maps& map) {
        return map.CustomMap && map.IndividualId == id;
    });
    if (entry == list.mapsData.end()) {
        return std::string(MapStorage::MissingDirectoryText);
    }
    try {
        const fs::path folder = MapStorage::GetCustomMapDirectory(list.PersistentRoot(), entry->CustomMapPath);
        // The tree is checked before the first file goes, so a refusal leaves the map whole.
        MapStorage::ValidateDeletionTree(folder);
        if (!MapStorage::DeleteMap(folder)) {
            return "Cannot delete " + folder.filename().string() + ".";
        }
    } catch (const MapStorageError& error) {
        return std::string(error.what());
    }
    if (entry->mapUi) {
        // The entry holds the reference to its tile, so the tile has to be destroyed before the
        // entry is erased.
        ob::Destroy(entry->mapUi->GetGameObject());
    }
    list.mapsData.erase(entry);
    // The player maps are also kept in a second list, which would otherwise still name the deleted
    // map.
    std::erase_if(list.CustomMapsData, [&](const MapLoaderManager::Maps& map) { return map.IndividualId == id; });
    ob::Prefs::SetInt(MapKeys::Downloaded(id), 0);
    ob::Prefs::Save();
    return std::nullopt;
}

void MapInstaller::ClearStaging(const fs::path& root) {
    // With an empty root the path below would be relative and point into the working directory.
    if (root.empty()) {
        return;
    }
    std::error_code code;
    // remove_all takes a link away without following it.
    fs::remove_all(root / InstallTempFolder, code);
    if (code) {
        ob::Log::Warning("Maps", "{} not cleared: {}", InstallTempFolder, code.message());
    }
}

fs::path MapInstaller::PersistentRoot() {
    // An empty override means none is set; without an engine either, the result is empty.
    if (!RootOverride().empty()) {
        return RootOverride();
    }
    return ob::Engine::HasInstance() ? ob::Engine::Instance().Options().dataDir : fs::path();
}

void MapInstaller::SetPersistentRoot(fs::path root) { RootOverride() = std::move(root); }
