/*
 * Resolves map ids and folder paths to checked locations, installs a downloaded map by renaming
 * folders, and restores or deletes installed copies. GetMapDirectory and GetCustomMapDirectory
 * both end in ValidateDirectory, which compares normalised paths and looks for links. SwapIn keeps
 * the old copy beside the new one until the rename has worked, and RestorePrevious picks that copy
 * up when a swap stopped halfway. The class holds no state, so the folder names on disk are the
 * only record of how far an install got.
 */
#include "maps/MapStorage.h"

#include "platform/core/Files.h"
#include "platform/core/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace {

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

bool MapStorage::IsValidId(std::string_view id) {
    if (id.empty() || id.size() > MaxIdBytes || id == "." || id == "..") {
        return false;
    }
    if (IsAsciiSpace(id.front()) || IsAsciiSpace(id.back()) || id.back() == '.') {
        return false;
    }
    // The size test keeps the subtraction from wrapping below zero for ids shorter than the
    // suffix.
    if (id.size() >= PreviousSuffix.size() && id.substr(id.size() - PreviousSuffix.size()) == PreviousSuffix) {
        return false;
    }
    constexpr std::string_view Forbidden = "/\\:<>\"|?*";
    for (const char c : id) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there,
        // compare below 0x20 and make every non-ASCII id invalid.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || Forbidden.find(c) != std::string_view::npos) {
            return false;
        }
    }
    // With no separator in it an id cannot be rooted here; a drive-like "C:" already fell to ':'.
    return !fs::path(id).has_root_path();
}

fs::path MapStorage::GetMapDirectory(const fs::path& persistentRoot, std::string_view id) {
    if (!IsValidId(id)) {
        throw MapStorageError(InvalidIdText);
    }
    const fs::path root = persistentRoot / MapsFolder;
    return ValidateDirectory(root, root / fs::path(id));
}

fs::path MapStorage::GetCustomMapDirectory(const fs::path& persistentRoot, const fs::path& path) {
    return ValidateDirectory(persistentRoot / CustomMapsFolder, path);
}

fs::path MapStorage::NormalPath(const fs::path& path) {
    std::error_code ignored;
    // When absolute() fails it returns an empty path, which ValidateDirectory then refuses because
    // an empty file name is not a valid id.
    fs::path full = fs::absolute(path, ignored).lexically_normal();
    // "a/b/" normalises to "a/b/" with an empty file name; compare folders without it.
    if (!full.has_filename() && full.has_relative_path()) {
        full = full.parent_path();
    }
    return full;
}

fs::path MapStorage::ValidateDirectory(const fs::path& root, const fs::path& path) {
    if (path.empty()) {
        throw MapStorageError(MissingDirectoryText);
    }
    const fs::path fullRoot = NormalPath(root);
    const fs::path full = NormalPath(path);
    // Both sides are normalised, so "Maps/a/../b" counts as "Maps/b" and passes, while "Maps/a/b"
    // has the parent "Maps/a" and is refused.
    if (full.parent_path() != fullRoot || !IsValidId(full.filename().string())) {
        throw MapStorageError(NotDirectChildText);
    }
    // The storage folder is the highest checked: the persistent data folder and what lies above it
    // are the player's own layout (a data folder linked to another disk is a fair choice), while
    // nothing of the game's makes a link in or below the storage folders.
    if (!ob::Files::FindLinkOnPath(full, fullRoot).empty()) {
        throw MapStorageError(LinkedDirectoryText);
    }
    return full;
}

void MapStorage::ValidateDeletionTree(const fs::path& directory) {
    std::error_code code;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // existing here.
    if (!fs::exists(fs::symlink_status(directory, code))) {
        return;
    }
    fs::path link;
    std::string error;
    // A false result means the search itself failed and `error` says why; a link that was found
    // comes back through `link` instead.
    if (!ob::Files::FindLinkInTree(directory, link, error)) {
        throw MapStorageError(error);
    }
    if (!link.empty()) {
        throw MapStorageError(LinkedFilesText);
    }
}

void MapStorage::SwapIn(const fs::path& persistentRoot, std::string_view id, const fs::path& staging,
                        const nlohmann::json& entry) {
    const fs::path destination = GetMapDirectory(persistentRoot, id);
    fs::path previous = destination;
    previous += PreviousSuffix;
    for (const std::string_view file : {ResourceFileName, SceneFileName}) {
        // Checked before anything on disk changes, so an incomplete download leaves the installed
        // map alone. A link in place of either file fails too, as its own type is not a regular
        // file.
        if (!fs::is_regular_file(fs::symlink_status(staging / file))) {
            throw MapStorageError("The downloaded map is missing its " + std::string(file) + " file.");
        }
    }

    std::error_code code;
    fs::create_directories(destination.parent_path(), code);
    if (code) {
        throw MapStorageError("Cannot create the maps folder: " + code.message());
    }
    if (fs::exists(fs::symlink_status(previous, code))) {
        // remove_all deletes a link without entering its target, so only a real folder needs its
        // tree checked first.
        if (!ob::Files::IsLink(previous)) {
            ValidateDeletionTree(previous);
        }
        fs::remove_all(previous, code);
        if (code) {
            throw MapStorageError("Cannot remove the previous copy of the map: " + code.message());
        }
    }

    {
        std::ofstream out(staging / EntryFileName, std::ios::binary | std::ios::trunc);
        out << entry.dump(2) << '\n';
        // Closing flushes the buffer, so a full disk shows up in the test below, as does a failed
        // open. The stream must also be closed before the rename, since Windows refuses to move a
        // folder that has an open file in it.
        out.close();
        if (!out) {
            throw MapStorageError("Cannot write the map's entry.json.");
        }
    }

    std::string error;
    // On a first install there is nothing to move aside, and the restore and cleanup steps below
    // are skipped as well.
    const bool movedAside = fs::exists(fs::symlink_status(destination, code));
    if (movedAside && !ob::Files::RenameDirectory(destination, previous, error)) {
        throw MapStorageError(error);
    }
    if (!ob::Files::RenameDirectory(staging, destination, error)) {
        if (movedAside) {
            std::string restoreError;
            // If this rename fails too, the old copy stays under its ".previous" name, where
            // RestorePrevious can find it. The exception below still carries the first error, the
            // one that stopped the install.
            if (!ob::Files::RenameDirectory(previous, destination, restoreError)) {
                ob::Log::Error("maps", "cannot put the old copy of map {} back: {}", id, restoreError);
            }
        }
        throw MapStorageError(error);
    }
    if (movedAside) {
        // The new map is already in place, so a failure here is only logged. The next SwapIn for
        // this id clears the leftover before it moves anything.
        fs::remove_all(previous, code);
        if (code) {
            ob::Log::Warning("maps", "the previous copy of map {} stays until its next install: {}", id,
                             code.message());
        }
    }
}

int MapStorage::RestorePrevious(const fs::path& persistentRoot) {
    const fs::path maps = persistentRoot / MapsFolder;
    std::error_code code;
    if (!fs::is_directory(maps, code) || ob::Files::IsLink(maps)) {
        return 0;
    }
    int restored = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(maps, code)) {
        const std::string name = entry.path().filename().string();
        // "<=" also skips a folder named just ".previous", which would leave an empty id. The link
        // test is separate because is_directory follows links.
        if (name.size() <= PreviousSuffix.size() || !name.ends_with(PreviousSuffix) || entry.is_symlink(code) ||
            !entry.is_directory(code)) {
            continue;
        }
        const std::string id = name.substr(0, name.size() - PreviousSuffix.size());
        // An existing Maps/<id> wins: the swap had finished and only the cleanup was left.
        // "a.previous.previous" is skipped as well, since "a.previous" is not a valid id.
        if (!IsValidId(id) || fs::exists(fs::symlink_status(maps / id, code))) {
            continue;
        }
        std::string error;
        if (ob::Files::RenameDirectory(entry.path(), maps / id, error)) {
            ++restored;
            ob::Log::Info("maps", "restored map {} from its previous copy", id);
        }
    }
    return restored;
}

bool MapStorage::DeleteMap(const fs::path& directory) {
    std::string error;
    if (!TryDeleteMap(directory, error)) {
        ob::Log::Warning("maps", "map folder {} not deleted: {}", directory.filename().string(), error);
        return false;
    }
    return true;
}

bool MapStorage::TryDeleteMap(const fs::path& directory, std::string& error) {
    try {
        std::error_code code;
        if (!fs::exists(fs::symlink_status(directory, code))) {
            return true;
        }
        if (ob::Files::IsLink(directory)) {
            error = LinkedDirectoryText;
            return false;
        }
        ValidateDeletionTree(directory);
        // Links were ruled out above, so nothing here leads outside the folder.
        std::error_code ignored;
        // The top folder comes first, because the walk cannot list a folder its owner may not read
        // or search.
        fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto walk = fs::recursive_directory_iterator(directory, code);
             !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
            // Folders need write and search rights before their entries can be removed, and
            // Windows does not delete a read-only file. Each folder is changed before the
            // increment steps into it.
            const fs::perms wanted =
                walk->is_directory(ignored) ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
            fs::permissions(walk->path(), wanted, fs::perm_options::add, ignored);
        }
        // An error in the walk is dropped on purpose; whether remove_all succeeds decides the
        // result.
        code.clear();
        fs::remove_all(directory, code);
        if (code) {
            error = code.message();
            return false;
        }
        return true;
    } catch (const std::exception& exception) {
        error = exception.what();
        return false;
    }
}
