/*
 * Runs the file picker against a throwaway home folder and checks the download folder, the listed
 * rows and the answers. PickFile opens the picker, Open and Up move through folders, and choosing
 * a file or cancelling ends the request. Answers are compared after an engine tick.
 */
#include "platform/ui/DesktopFilePicker.h"

#include "platform/core/Engine.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace ob {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// Creates missing parent folders too, so the first call below also makes Incoming and maps.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(DesktopFilePickerTest, BrowsesFoldersAndArchivesFromTheDownloadFolderAndAnswersOnce) {
    test::TempDir temp;
    ScopedEnv home("HOME", temp.Path().string());
    ScopedEnv config("XDG_CONFIG_HOME", (temp / "config").string());
    fs::create_directories(temp / "config");
    std::ofstream(temp / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
    const fs::path downloads = temp / "Incoming";
    Touch(downloads / "maps" / "inner.zip");
    Touch(downloads / "a.zip");
    Touch(downloads / "B.ZIP");
    Touch(downloads / "notes.txt");
    Touch(downloads / ".hidden.zip");
    EXPECT_EQ(DesktopFilePicker::DownloadFolder(), downloads);

    Engine engine;
    DesktopFilePicker picker;
    EXPECT_TRUE(picker.HasReadPermission());
    std::vector<fs::path> answers;
    picker.PickFile("zip", [&](fs::path file) { answers.push_back(file); });
    ASSERT_TRUE(picker.IsShowing());
    EXPECT_EQ(picker.Folder(), downloads);
    // The folder comes first, then the files with capitals ahead of small letters. The extension
    // matches in either case, while the text file and the dot file are left out.
    EXPECT_EQ(picker.Rows(), (std::vector<fs::path>{downloads / "maps", downloads / "B.ZIP", downloads / "a.zip"}));

    // A second request while the picker is open gets an empty path and leaves the first one
    // running.
    picker.PickFile("zip", [&](fs::path file) { answers.push_back("second: " + file.string()); });
    picker.Open(downloads / "maps");
    EXPECT_EQ(picker.Rows(), std::vector<fs::path>{downloads / "maps" / "inner.zip"});
    picker.Up();
    EXPECT_EQ(picker.Folder(), downloads);
    picker.Open(downloads / "a.zip");
    EXPECT_FALSE(picker.IsShowing());
    engine.Tick(0.0);
    EXPECT_EQ(answers, (std::vector<fs::path>{"second: ", downloads / "a.zip"}));

    picker.PickFile("zip", [&](fs::path file) { answers.push_back(file); });
    picker.Cancel();
    engine.Tick(0.0);
    ASSERT_EQ(answers.size(), 3u);
    // Cancelling still answers, with an empty path.
    EXPECT_EQ(answers[2], fs::path());
}

} // namespace
} // namespace ob
