#pragma once

#include "platform/core/GameObject.h"
#include "platform/core/Object.h"
#include "platform/core/Transform.h"
#include "platform/ui/FilePicker.h"
#include "platform/ui/Text.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ob {

// The desktop's file picker: the game's own browser of folders and files of one extension, drawn
// on a canvas of its own above everything else in the active scene. It starts in the user's
// download folder; "Up" goes to the parent folder, a folder row opens it, a file row answers with
// that file, "Cancel" answers empty. Hidden files and folders are left out. A desktop program may
// read the user's files, so read access is always granted. Main thread.
class DesktopFilePicker final : public FilePicker {
public:
    static constexpr int SortingOrder = 30000; // above every screen of the game
    static constexpr std::size_t MaximumRows = 1000;

    ~DesktopFilePicker() override;

    bool HasReadPermission() const override { return true; }
    void RequestReadPermission(std::function<void(bool granted)> answer) override;
    bool IsShowing() const override { return static_cast<bool>(root); }
    void PickFile(std::string extension, std::function<void(std::filesystem::path)> answer) override;
    void Cancel() override;

    // The folder shown and its rows (folders first, then files, each in name order); tests press
    // through them with Open.
    const std::filesystem::path& Folder() const { return folder; }
    const std::vector<std::filesystem::path>& Rows() const { return rows; }
    // What a press on the row `path` does: a folder is shown, a file answers.
    void Open(const std::filesystem::path& path);
    void Up();

    // XDG_DOWNLOAD_DIR of user-dirs.dirs ($XDG_CONFIG_HOME, else ~/.config), else ~/Downloads when
    // it exists, else the home folder.
    static std::filesystem::path DownloadFolder();

private:
    void Show(const std::filesystem::path& shown);
    void Finish(std::filesystem::path file);
    Ref<GameObject> root;
    Ref<Text> title;
    Ref<Transform> list;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> rows;
    std::string extension; // lower case, with the dot
    std::function<void(std::filesystem::path)> answer;
};

} // namespace ob
