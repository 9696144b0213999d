#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ob {

// The platform's file picker: read access to the player's files, and one picking at a time. On the
// desktop it is the game's own browser (DesktopFilePicker); phones have their system pickers. One
// replaceable service. Answers always arrive on the main thread, in a later frame than the call.
class FilePicker {
public:
    virtual ~FilePicker() = default;

    // Whether the game may read the player's files.
    virtual bool HasReadPermission() const = 0;
    // Asks the player for read access; `answer` gets true for a grant.
    virtual void RequestReadPermission(std::function<void(bool granted)> answer) = 0;
    // A picking is on screen and has not answered yet.
    virtual bool IsShowing() const = 0;
    // Shows the picker for one file whose extension is `extension` (without the dot, any letter
    // case); `answer` gets the file, or an empty path when the player cancelled. Refused (answered
    // empty at once) while another picking is showing.
    virtual void PickFile(std::string extension, std::function<void(std::filesystem::path)> answer) = 0;
    // Closes a showing picker without a file; its answer is the empty path.
    virtual void Cancel() = 0;

    // The installed service: the desktop browser unless a platform or a test installed another.
    static FilePicker& Current();
    // Replaces the service; null goes back to the desktop browser.
    static void Install(std::unique_ptr<FilePicker> picker);
};

// A picker that answers from a script: the files queued with Answer, in order, and an empty path
// (cancelled) when none is queued. Tests and scripted runs use it. With `Hold` the next picking stays
// showing until Release, so that a test can act while it is open. Read access is granted unless
// set otherwise; a request answers `grantOnRequest`.
class ScriptedFilePicker final : public FilePicker {
public:
    bool HasReadPermission() const override { return readGranted; }
    void RequestReadPermission(std::function<void(bool granted)> answer) override;
    bool IsShowing() const override { return showing; }
    void PickFile(std::string extension, std::function<void(std::filesystem::path)> answer) override;
    void Cancel() override;

    // Queues the file the next picking answers with.
    void Answer(std::filesystem::path file) { queued.push_back(std::move(file)); }
    // Pickings from now on stay open until Release.
    void Hold(bool hold) { holding = hold; }
    // Answers a held picking with the next queued file.
    void Release();

    bool readGranted = true;
    bool grantOnRequest = true;
    int permissionRequests = 0; // RequestReadPermission calls so far
    int pickings = 0;           // PickFile calls that showed the picker
    std::string lastExtension;  // the extension the last picking filtered on

private:
    void Finish(std::filesystem::path file);
    std::deque<std::filesystem::path> queued;
    std::function<void(std::filesystem::path)> pending;
    bool holding = false;
    bool showing = false;
};

} // namespace ob
