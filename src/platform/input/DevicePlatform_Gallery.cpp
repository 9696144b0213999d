// The desktop gallery: an album folder under the user's pictures folder.
#include "platform/core/Task.h"
#include "platform/input/DevicePlatform.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace ob {

namespace {

// Numbered names tried after the plain one before giving up.
constexpr int MaxNumberedCopies = 9999;

// An unset and an empty HOME are treated alike: both fall back to the system's temporary folder.
std::filesystem::path HomeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] != '\0' ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

// The value of XDG_PICTURES_DIR in a user-dirs.dirs text: a quoted path, absolute or starting
// with "$HOME/"; empty when the line is missing or not of that form.
std::filesystem::path PicturesFromUserDirs(std::istream& in, const std::filesystem::path& home) {
    constexpr std::string_view Key = "XDG_PICTURES_DIR=";
    std::string line;
    std::filesystem::path found;
    // Reads to the end instead of stopping at the first match, so the last usable line wins, as
    // with repeated assignments in a shell.
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        // The key must be the first thing after the blanks, which also passes over lines commented
        // out with "#".
        if (start == std::string::npos || line.compare(start, Key.size(), Key) != 0) {
            continue;
        }
        std::string value = line.substr(start + Key.size());
        if (value.size() < 2 || value.front() != '"' || value.find('"', 1) == std::string::npos) {
            continue;
        }
        // Keeps what lies between the first two quotes: in "$HOME/Bilder" with its quotes the
        // closing one is at index 13, so 12 characters are taken from index 1.
        value = value.substr(1, value.find('"', 1) - 1);
        constexpr std::string_view HomePrefix = "$HOME";
        // The character after the prefix must be a slash or the end, so that "$HOMEWORK/x" is not
        // taken for the home folder. Such a value is not absolute either and is ignored.
        if (value.compare(0, HomePrefix.size(), HomePrefix) == 0 &&
            (value.size() == HomePrefix.size() || value[HomePrefix.size()] == '/')) {
            const std::string rest = value.substr(HomePrefix.size());
            // The leading slash is cut off because joining a path with an absolute one would
            // discard the home part.
            found = rest.empty() ? home : home / rest.substr(1);
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    }
    return found;
}

// A name that cannot leave the folder it is meant for.
bool PlainName(const std::string& name) {
    // A NUL is refused as well, since system calls would end the name there and use a shorter one
    // than was checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// "name.png", then "name (2).png", "name (3).png", ...
std::string NumberedName(const std::string& fileName, int number) {
    if (number <= 1) {
        return fileName;
    }
    const size_t dot = fileName.rfind('.');
    const std::string suffix = " (" + std::to_string(number) + ")";
    // A leading dot does not start an extension: ".picture" becomes ".picture (2)". Otherwise only
    // the last dot splits the name, so "a.b.png" becomes "a.b (2).png".
    if (dot == std::string::npos || dot == 0) {
        return fileName + suffix;
    }
    return fileName.substr(0, dot) + suffix + fileName.substr(dot);
}

DevicePlatform::GallerySaveResult Failure(std::string error) {
    DevicePlatform::GallerySaveResult result;
    result.error = std::move(error);
    return result;
}

} // namespace

std::filesystem::path DevicePlatform::PicturesFolder() {
    const std::filesystem::path home = HomeFolder();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of ".config" in the home folder.
    const std::filesystem::path configFolder =
        config != nullptr && config[0] == '/' ? std::filesystem::path(config) : home / ".config";
    std::ifstream dirs(configFolder / "user-dirs.dirs");
    if (dirs) {
        std::filesystem::path pictures = PicturesFromUserDirs(dirs, home);
        if (!pictures.empty()) {
            return pictures;
        }
    }
    // Reached when the settings file cannot be opened or has no usable entry. The folder is not
    // created here; SaveIntoFolder does that when a picture is written.
    return home / "Pictures";
}

DevicePlatform::GallerySaveResult DevicePlatform::SaveIntoFolder(const std::filesystem::path& folder,
                                                                 const std::string& album, const std::string& fileName,
                                                                 const std::vector<uint8_t>& bytes) {
    if (!PlainName(album) || !PlainName(fileName)) {
        return Failure("the album or file name is not a plain name");
    }
    const std::filesystem::path target = folder / album;
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    if (ec || !std::filesystem::is_directory(target, ec)) {
        return Failure("cannot make the album folder " + target.string() + ": " + ec.message());
    }

    // A name of its own per save, so saves running at once never share a temporary file.
    static std::atomic<uint64_t> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The process id tells processes apart and the counter tells saves within one process apart.
    // The file lies in the target folder itself because hard links and renames work only within
    // one file system.
    const std::filesystem::path temporary =
        target / ("." + fileName + "." + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
                  std::to_string(counter.fetch_add(1)) + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return Failure("cannot write into " + target.string());
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the check because buffered bytes may reach the disk only now; a full disk
        // can show up here although the write seemed to succeed.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return Failure("writing " + temporary.string() + " failed");
        }
    }

    // Number 1 is the plain name, so the numbered copies run from 2 to MaxNumberedCopies + 1.
    for (int number = 1; number <= MaxNumberedCopies + 1; ++number) {
        const std::filesystem::path name = target / NumberedName(fileName, number);
        // A hard link never replaces an existing file, so two saves racing for one name cannot
        // overwrite each other; the temporary name goes afterwards.
        std::filesystem::create_hard_link(temporary, name, ec);
        if (!ec) {
            // The picture has two names at this point, and removing one leaves the data under the
            // other. A failure here does not change the result, as the picture is already saved.
            std::filesystem::remove(temporary, ec);
            GallerySaveResult result;
            result.saved = true;
            result.file = name;
            return result;
        }
        // The name is taken, so the next number is tried; the temporary file stays for that
        // attempt.
        if (ec == std::errc::file_exists) {
            continue;
        }
        // A folder without hard links (some removable media): rename onto a name still free.
        if (!std::filesystem::exists(name, ec)) {
            std::filesystem::rename(temporary, name, ec);
            if (!ec) {
                GallerySaveResult result;
                result.saved = true;
                result.file = name;
                return result;
            }
        }
        break;
    }
    const std::string why = ec ? ec.message() : std::string("every numbered name is taken");
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Failure("cannot name the picture in " + target.string() + ": " + why);
}

// Asks the virtual HasGalleryWritePermission right away but posts the answer, so the callback
// never runs inside this call. A platform that overrides only that query gets a matching answer
// here. An empty callback is accepted.
void DevicePlatform::RequestGalleryWritePermission(std::function<void(bool granted)> answer) {
    const bool granted = HasGalleryWritePermission();
    MainThreadDispatcher::Post([answer = std::move(answer), granted] {
        if (answer) {
            answer(granted);
        }
    });
}

void DevicePlatform::SaveImageToGallery(std::vector<uint8_t> png, std::string album, std::string fileName,
                                        std::function<void(const GallerySaveResult&)> answer) {
    // Looked up before the job starts, so the environment and the settings file are read on the
    // calling thread and not on a worker.
    std::filesystem::path folder = PicturesFolder();
    // The job owns all it needs and does not capture this object, so it can outlast a service
    // replaced through Install. The returned task is dropped: the shared state lives on in the
    // job, and the outcome is passed on through the callback.
    TaskPool::Instance().Run([png = std::move(png), album = std::move(album), fileName = std::move(fileName),
                              folder = std::move(folder), answer = std::move(answer)](std::stop_token) mutable {
        GallerySaveResult result = SaveIntoFolder(folder, album, fileName, png);
        // The result is moved into the posted action because the job's own variables are gone by
        // the time the main thread runs it.
        MainThreadDispatcher::Post([answer = std::move(answer), result = std::move(result)] {
            if (answer) {
                answer(result);
            }
        });
    });
}

} // namespace ob
