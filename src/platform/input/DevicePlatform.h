#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

// A mouse-capture plug-in of the device (Android's pointer capture): relative mouse motion and
// buttons while the pointer is captured.
class MouseCapturePlugin {
public:
    virtual ~MouseCapturePlugin() = default;

    // Binds the plug-in to the current activity; false when the call failed.
    virtual bool Init() = 0;
    // The state since the last call: movement x, y, then left, right and middle button (1 held).
    // Shorter arrays are allowed; a failed call gives an empty one.
    virtual std::vector<float> UpdateState() = 0;
    virtual void EnableMouseCapture() = 0;
    virtual void DisableMouseCapture() = 0;
};

// What the game asks of the device beyond its input devices: the Android configuration and
// package-manager queries, the API level, the emulator check and the mouse-capture plug-in. One
// replaceable service; the built-in answer is the desktop's: not Android, a keyboard connected, not
// an emulator, no plug-in. Queries that cannot be answered (a failed bridge call, or one that does
// not exist on this platform) give std::nullopt so that callers can tell an error from "no".
// Main thread only.
class DevicePlatform {
public:
    virtual ~DevicePlatform() = default;

    virtual bool IsAndroid() const { return false; }
    // The other mobile platform (the game's "iOS" branches); the desktop is not.
    virtual bool IsIOS() const { return false; }
    // The device reports some network it could reach: an interface that is up and running, is not
    // the loopback and has an IPv4 or IPv6 address. Says nothing about reaching the internet.
    virtual bool IsNetworkReachable();
    // The configuration's keyboard type (1 no keys, 2 full keyboard, 3 twelve keys).
    virtual std::optional<int> KeyboardType() { return std::nullopt; }
    // The configuration's "hardKeyboardHidden" (1: a hardware keyboard is available, 2: hidden).
    virtual std::optional<int> HardKeyboardHidden() { return std::nullopt; }
    // The package manager's system-feature test of the current activity.
    virtual std::optional<bool> HasSystemFeature(std::string_view feature) {
        (void)feature;
        return std::nullopt;
    }
    // Android's SDK_INT.
    virtual std::optional<int> ApiLevel() { return std::nullopt; }
    // Names of the connected input devices (keyboards, mice, controllers).
    virtual std::vector<std::string> InputDeviceNames();
    // The emulator-detection plug-in's answer: true on an emulator.
    virtual std::optional<bool> DetectEmulator() { return false; }
    // A new mouse-capture plug-in object; null when there is none or it cannot be created.
    virtual std::unique_ptr<MouseCapturePlugin> CreateMouseCapturePlugin() { return nullptr; }
    // The device's total system memory in MB (2^20 bytes), rounded down; 0 when it cannot be read.
    virtual int SystemMemorySize();

    // The installed service, the desktop one unless a platform or a test installed another.
    static DevicePlatform& Current();
    // Replaces the service; null goes back to the desktop answers.
    static void Install(std::unique_ptr<DevicePlatform> platform);

    // ---- the picture gallery ----
    // The answer to a save into the gallery: the file written, or why nothing was.
    struct GallerySaveResult {
        bool saved = false;
        std::filesystem::path file;
        std::string error;
    };
    // Whether the game may write images into the gallery; a desktop needs no permission.
    virtual bool HasGalleryWritePermission() { return true; }
    // Asks the player for that permission; `answer` runs on the main thread in a later frame with
    // true for a grant.
    virtual void RequestGalleryWritePermission(std::function<void(bool granted)> answer);
    // Saves a PNG file image as `fileName` in the gallery's album `album`; an earlier picture of the
    // same name is kept and the new one numbered (" (2)", " (3)", ... before the extension). The
    // file is written away from the main thread; `answer` runs on the main thread in a later frame.
    // The desktop gallery is the album folder under the user's pictures folder (PicturesFolder).
    virtual void SaveImageToGallery(std::vector<uint8_t> png, std::string album, std::string fileName,
                                    std::function<void(const GallerySaveResult&)> answer);
    // XDG_PICTURES_DIR of user-dirs.dirs ($XDG_CONFIG_HOME, else ~/.config), else ~/Pictures.
    static std::filesystem::path PicturesFolder();
    // Writes `bytes` as `fileName` in `folder`/`album` (made when missing) through a temporary file
    // that is then linked or renamed to the first free name, so no earlier file is ever replaced
    // and no half-written file ever carries the name. Any thread.
    static GallerySaveResult SaveIntoFolder(const std::filesystem::path& folder, const std::string& album,
                                            const std::string& fileName, const std::vector<uint8_t>& bytes);
};

} // namespace ob
