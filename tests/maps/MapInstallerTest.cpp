/*
 * Checks installing a map from a ZIP archive at two levels: the extraction called directly, and
 * the routine that first goes through a file picker. The helpers build archives in memory, write
 * them into a temporary tree and list what landed there, so the tests compare the disk as well as
 * the returned result or the exception text. The base fixture owns the tree and turns exceptions
 * into strings; the derived one adds an engine, which has to be ticked for the routine to advance,
 * and a scripted picker. The free-space probe, the picker and the persistent root are shared by
 * the whole process, so the base destructor clears them after each test.
 */
#include "maps/MapInstaller.h"

#include "mapkit/MapArchive.h"
#include "maps/MapStorage.h"
#include "platform/core/BuildInfo.h"
#include "platform/core/Engine.h"
#include "platform/core/Routine.h"
#include "platform/core/Task.h"
#include "platform/core/VolumeSpace.h"
#include "platform/ui/FilePicker.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using ob::mapkit::ArchiveEntry;
using ob::mapkit::DataEntry;
using ob::mapkit::TextEntry;
using Elements = std::vector<std::pair<std::string, std::string>>;

// The path comes in through a preprocessor macro. The sample test reads both the packed archive
// and the unpacked folder beside it from here.
const fs::path SampleMaps = OBLIMAR_SAMPLE_MAPS;

// Metadata that installs as it stands, so a case changes one element and leaves the rest valid.
// The spaces around both names matter: the install test expects "Карта" and "Map" back, which
// covers the trimming. The empty FileScreenshotName means a map without a picture.
Elements MapXml() {
    return {{"NameMapRu", " Карта "},   {"NameMapEn", " Map "},        {"DescriptionRu", "Описание"},
            {"DescriptionEn", "About"}, {"Author", "someone"},         {"MapForPowerfulPhone", "0"},
            {"IsSupportIos", "0"},      {"MinimalVersionGame", "1.0"}, {"FileScreenshotName", ""}};
}

// Works on its own copy, so the caller's list stays as it was. A name that is not in the list
// changes nothing.
Elements Without(Elements elements, std::string_view name) {
    std::erase_if(elements, [&](const auto& e) { return e.first == name; });
    return elements;
}

// Replaces the text in place and keeps the order of the elements. A name that is not in the list
// is not appended, so this cannot add an element. The name should occur once, because the value is
// moved into the match.
Elements With(Elements elements, std::string_view name, std::string value) {
    for (auto& [key, text] : elements) {
        if (key == name) {
            text = std::move(value);
        }
    }
    return elements;
}

// The folder is put in front of each name as it is, so it has to bring its own separator: "MyMap/"
// gives "MyMap/Resource". The two bundles differ in size and fill byte, so a test that reads them
// back notices if they were swapped or cut.
std::vector<ArchiveEntry> Map(const Elements& xml = MapXml(), std::string_view folder = "") {
    const std::string prefix(folder);
    return {DataEntry(prefix + "Resource", std::vector<std::uint8_t>(3000, 0x52)),
            DataEntry(prefix + "Scene", std::vector<std::uint8_t>(2000, 0x53)),
            TextEntry(prefix + "map.xml", ob::mapkit::MapXmlText(xml))};
}

// A file that cannot be opened reads as an empty vector, so comparing with known bytes fails when
// the file is missing instead of throwing.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below `folder`, relative, with its size.
std::map<std::string, std::uintmax_t> Files(const fs::path& folder) {
    std::map<std::string, std::uintmax_t> out;
    // With an error code, a folder that is missing ends the loop at once and gives an empty map,
    // where the other overload would throw.
    std::error_code code;
    for (auto it = fs::recursive_directory_iterator(folder, code); it != fs::recursive_directory_iterator();
         it.increment(code)) {
        if (!it->is_directory()) {
            // An entry that is neither a folder nor a regular file is still listed, with size 0,
            // so a stray pipe or dangling link shows up when two listings are compared.
            out[fs::relative(it->path(), folder).string()] = it->is_regular_file() ? it->file_size() : 0;
        }
    }
    return out;
}

// A missing folder gives an empty list, not an exception. StagingEmpty therefore holds both for an
// empty staging folder and for one that does not exist.
std::vector<fs::path> Children(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(folder, code)) {
        out.push_back(entry.path());
    }
    return out;
}

// Accepts the prefix followed by exactly 32 lower-case hexadecimal digits. The length is checked
// first, and the digit search starts behind the prefix, so the prefix itself may hold other
// letters.
bool IsInstalledFolderName(const std::string& name) {
    const std::string_view prefix = MapInstaller::FolderPrefix;
    return name.size() == prefix.size() + 32 && name.starts_with(prefix) &&
           name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// Archives are written beside the data folder and not into it, so what turns up under the data
// folder comes from the installer.
class MapInstallerTest : public ::testing::Test {
protected:
    MapInstallerTest() { fs::create_directories(data); }
    // The probes that tests set capture local variables by reference. One left in place would be
    // called after those locals are gone, so it has to be cleared here.
    ~MapInstallerTest() override {
        ob::VolumeSpace::SetProbe(nullptr);
        ob::FilePicker::Install(nullptr);
        MapInstaller::SetPersistentRoot({});
    }

    fs::path Write(const std::string& name, const std::vector<ArchiveEntry>& entries) {
        const fs::path path = temp / "archives" / name;
        fs::create_directories(path.parent_path());
        std::string error;
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a path.
        EXPECT_TRUE(ob::mapkit::WriteArchive(path, entries, error)) << error;
        return path;
    }

    // The English message of a refusal, or "" for an install.
    std::string Install(const fs::path& archive) {
        try {
            // When the call throws, this assignment does not happen and `last` keeps the result of
            // the install before it. Read it after a successful install.
            last = MapInstaller::ExtractTargetFiles(archive, data, {});
            // A result without Success and without an exception becomes a text of its own, so it
            // cannot pass for an install.
            return last.Success ? "" : "failure without an exception";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    std::vector<fs::path> Installed() const { return Children(data / MapStorage::CustomMapsFolder); }
    bool StagingEmpty() const { return Children(data / MapInstaller::InstallTempFolder).empty(); }

    // Declared before `data`, whose initializer uses it; members are initialized in the order of
    // declaration.
    ob::test::TempDir temp;
    fs::path data = temp / "data";
    MapInstaller::ExtractionResult last;
};

// The cases share one data folder, so each install has to add its folder beside the earlier ones.
// The new folder is found as the difference between the listings before and after.
TEST_F(MapInstallerTest, AcceptedArchivesInstallOneFolderWithTheNeededFilesOnly) {
    std::vector<ArchiveEntry> many = Map();
    // Map() supplies three entries, so the padding starts at "other/3" and each name is different.
    // The archive ends up with exactly the maximum count, which must still be accepted.
    while (many.size() < MapInstaller::MaximumEntries) {
        many.push_back(TextEntry("other/" + std::to_string(many.size()), "x"));
    }
    std::vector<ArchiveEntry> inFolder = Map(MapXml(), "MyMap/");
    // An entry for the folder itself, with no content, ahead of the files in it: it must not be
    // taken for a file or stop the install.
    inFolder.insert(inFolder.begin(), DataEntry("MyMap/", {}));
    std::vector<ArchiveEntry> withShot = Map(With(MapXml(), "FileScreenshotName", "shot.png"));
    // The picture lies in another folder than the map files, yet it is expected beside them as
    // "shot.png". The readme is not needed by the map and has to stay out.
    withShot.push_back(DataEntry("pictures/shot.png", std::vector<std::uint8_t>(500, 0x50)));
    withShot.push_back(TextEntry("readme.txt", "not unpacked"));
    struct Case {
        std::string name;
        std::vector<ArchiveEntry> entries;
        std::set<std::string> files; // what the map folder holds
        bool ios = false;
    };
    const std::set<std::string> three{"Resource", "Scene", "map.xml"};
    // Some cases are told apart by small things: "capitals.ZIP" by its extension alone,
    // "screenshot_missing.zip" by naming a picture that the archive lacks, which still installs
    // with three files. Without the iOS element, supportIos is expected to be false.
    const std::vector<Case> cases = {
        {"capitals.ZIP", Map(), three},
        {"folder.zip", inFolder, three},
        {"exactly_2048.zip", many, three},
        {"no_ios_element.zip", Map(Without(MapXml(), "IsSupportIos")), three},
        {"ios.zip", Map(With(MapXml(), "IsSupportIos", "1")), three, true},
        {"screenshot_missing.zip", Map(With(MapXml(), "FileScreenshotName", "shot.png")), three},
        {"screenshot.zip", withShot, {"Resource", "Scene", "map.xml", "shot.png"}},
        {"backslashes.zip", Map(MapXml(), "maps\\mine\\"), three},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = Write(c.name, c.entries);
        const std::vector<fs::path> before = Installed();
        ASSERT_EQ(Install(archive), "");
        EXPECT_TRUE(StagingEmpty());
        EXPECT_EQ(last.NameMapRu, "Карта");
        EXPECT_EQ(last.NameMapEn, "Map");
        EXPECT_EQ(last.supportIos, c.ios);
        std::vector<fs::path> added;
        for (const fs::path& folder : Installed()) {
            if (std::find(before.begin(), before.end(), folder) == before.end()) {
                added.push_back(folder);
            }
        }
        // Has to stop the test on failure, since added[0] is read below.
        ASSERT_EQ(added.size(), 1u);
        EXPECT_TRUE(IsInstalledFolderName(added[0].filename().string())) << added[0];
        std::set<std::string> files;
        for (const auto& [file, size] : Files(added[0])) {
            files.insert(file);
        }
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(ReadAll(added[0] / "Resource"), std::vector<std::uint8_t>(3000, 0x52));
        EXPECT_EQ(ReadAll(added[0] / "Scene"), std::vector<std::uint8_t>(2000, 0x53));
    }
}

// The unpacked copy beside the archive is the reference, so the two samples have to be changed
// together.
TEST_F(MapInstallerTest, TheSampleArchiveInstallsItsBundlesUnchanged) {
    ASSERT_EQ(Install(SampleMaps / "sample_plain.zip"), "");
    EXPECT_EQ(last.NameMapEn, "Sample proving ground");
    ASSERT_EQ(Installed().size(), 1u);
    const fs::path folder = Installed()[0];
    EXPECT_EQ(ReadAll(folder / "Resource"), ReadAll(SampleMaps / "sample_plain" / "Resource"));
    EXPECT_EQ(ReadAll(folder / "Scene"), ReadAll(SampleMaps / "sample_plain" / "Scene"));
    EXPECT_EQ(ReadAll(folder / "preview.png"), ReadAll(SampleMaps / "sample_plain" / "preview.png"));
}

// Every archive of the hostile set is refused with its message, and none leaves a file anywhere:
// not in CustomMaps, not in staging, not where an unsafe name points.
TEST_F(MapInstallerTest, HostileArchivesAreRefusedWithTheirMessageAndLeaveNothing) {
    const std::map<std::string, std::string> expected = {
        {"parent_folders_slash", "Unsafe path in archive: ../../x/Resource"},
        {"parent_folders_backslash", "Unsafe path in archive: ..\\..\\Scene"},
        {"absolute_name", "Unsafe path in archive: /x/Resource"},
        {"drive_letter", "Unsafe path in archive: C:/Resource"},
        {"link_resource", "Links are not allowed in map archives: Resource"},
        {"scene_in_two_folders", "Duplicate file name: Scene"},
        {"name_twice", "Duplicate file name: Resource"},
        {"lower_case_scene", "Missing or empty Scene"},
        {"empty_resource", "Missing or empty Resource"},
        {"too_many_entries", "Too many archive entries."},
        {"declared_total_too_large", "Unpacked map exceeds 500 MiB."},
        {"larger_than_declared", "Unpacked map exceeds size limit."},
        {"smaller_than_declared", "Truncated archive entry."},
        {"encrypted_entry", "Unsupported archive entry: Scene"},
        {"unknown_method", "Unsupported archive entry: Scene"},
        {"doctype_entity_expansion", "map.xml must not declare a document type."},
        {"doctype_external_entity", "map.xml must not declare a document type."},
        {"map_xml_too_large", "File too large: map.xml"},
        {"not_xml", "map.xml is not valid XML."},
        {"blank_names", "Invalid map.xml metadata."},
        {"ios_flag_word", "Invalid map.xml metadata."},
        {"screenshot_folder", "Invalid screenshot file name."},
        {"screenshot_drive", "Invalid screenshot file name."},
        {"screenshot_parent", "Invalid screenshot file name."},
        {"screenshot_reserved", "Invalid screenshot file name."},
        {"newer_game", "This map needs a newer version of the game."},
        {"rar_name", "Expected a ZIP archive."},
        {"crc_mismatch", "Damaged archive entry: Resource (CRC error)"},
        {"not_a_zip", "Not a ZIP archive."},
        {"cut_central_directory", "Not a ZIP archive."},
        {"archive_too_large", "Archive exceeds 500 MiB."},
    };
    // A good map is installed first. The refusals must then leave an existing map untouched, and
    // the storage folders are already there when the snapshot is taken.
    ASSERT_EQ(Install(Write("kept.zip", Map())), "");
    // The snapshot covers the whole temporary tree and not just the data folder, so a file written
    // through a name like "../../x/Resource" shows up elsewhere in the tree too.
    const std::map<std::string, std::uintmax_t> before = Files(temp.Path());
    std::vector<ob::mapkit::HostileArchive> set;
    std::string error;
    ASSERT_TRUE(ob::mapkit::WriteHostileArchives(temp / "hostile", "999.0", set, error)) << error;
    std::set<std::string> tried;
    for (const ob::mapkit::HostileArchive& archive : set) {
        SCOPED_TRACE(archive.name);
        tried.insert(archive.name);
        const auto message = expected.find(archive.name);
        ASSERT_NE(message, expected.end()) << "a hostile archive without its expected message";
        EXPECT_EQ(Install(archive.path), message->second);
        EXPECT_TRUE(StagingEmpty());
    }
    // The lookup above catches an archive without a row in the table; this catches a row without
    // an archive.
    EXPECT_EQ(tried.size(), expected.size());
    std::map<std::string, std::uintmax_t> after = Files(temp.Path());
    // The hostile archives were written after the snapshot, so they are taken out before
    // comparing. The keys are relative to the tree, which is why the prefix matches.
    std::erase_if(after, [](const auto& file) { return file.first.starts_with("hostile/"); });
    EXPECT_EQ(after, before);
}

TEST_F(MapInstallerTest, TooLittleFreeSpaceIsRefusedAndAVolumeThatCannotBeAskedIsNot) {
    const fs::path archive = Write("map.zip", Map());
    std::uint64_t asked = 0;
    ob::VolumeSpace::SetProbe([&](const fs::path&) -> std::optional<std::uint64_t> {
        ++asked;
        // Resource and Scene alone need 5,000 bytes on top of the margin, so a volume with just
        // the margin free falls short.
        return MapInstaller::FreeSpaceMarginBytes; // the margin, but not the map
    });
    EXPECT_EQ(Install(archive), "Not enough free storage.");
    EXPECT_TRUE(Installed().empty());
    EXPECT_TRUE(StagingEmpty());
    EXPECT_EQ(asked, 1u);
    // No value means that the volume could not tell its free space. The same archive must then
    // install.
    ob::VolumeSpace::SetProbe([](const fs::path&) -> std::optional<std::uint64_t> { return std::nullopt; });
    EXPECT_EQ(Install(archive), "");
}

TEST_F(MapInstallerTest, LinkedStorageFoldersAreRefusedBeforeAnythingIsWritten) {
    const fs::path archive = Write("map.zip", Map());
    const fs::path elsewhere = temp / "elsewhere";
    for (const std::string_view folder : {MapInstaller::InstallTempFolder, MapStorage::CustomMapsFolder}) {
        SCOPED_TRACE(std::string(folder));
        // Starts each round from an empty data folder, so the link from the round before is gone
        // and just one folder is a link. Removing the tree deletes the link but not its target,
        // which is why `elsewhere` is removed separately below.
        fs::remove_all(data);
        fs::create_directories(data);
        fs::create_directories(elsewhere);
        fs::create_directory_symlink(elsewhere, data / folder);
        EXPECT_EQ(Install(archive), MapStorage::LinkedDirectoryText);
        // The target exists and could be written to, so an empty listing shows that nothing went
        // through the link.
        EXPECT_TRUE(Children(elsewhere).empty());
        fs::remove_all(elsewhere);
    }
}

// The routine's outcomes before and after the unpacking, through a scripted picker on a manual clock.
class MapInstallFlowTest : public MapInstallerTest {
protected:
    MapInstallFlowTest() {
        auto owned = std::make_unique<ob::ScriptedFilePicker>();
        // Taken before ownership moves to FilePicker, so the tests can go on scripting the picker.
        // Do not use it once another picker is installed.
        picker = owned.get();
        ob::FilePicker::Install(std::move(owned));
        MapInstaller::SetPersistentRoot(data);
    }

    // Runs one installation to its end (30 s of wall time at most).
    MapInstaller::ExtractionResult Run(std::stop_token token = {}) {
        MapInstaller::ExtractionResult result;
        const ob::RoutineHandle handle = ob::Routines::Start(MapInstaller::PickAndInstallMapAsync(token, &result));
        Settle(handle);
        return result;
    }
    bool Settle(ob::RoutineHandle handle) {
        // The limit uses the steady clock, because the engine's own time moves as fast as this
        // loop spins. Each pass gives the routine a 20 ms frame and then yields, so that the
        // worker thread gets a chance to run.
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ob::Routines::IsRunning(handle)) {
            if (std::chrono::steady_clock::now() > stopAt) {
                return false;
            }
            engine.Tick(0.02);
            std::this_thread::yield();
        }
        return true;
    }

    ob::Engine engine;
    ob::ScriptedFilePicker* picker = nullptr;
};

TEST_F(MapInstallFlowTest, EachWayThroughThePickerEndsWithItsTexts) {
    const fs::path good = Write("map.zip", Map());
    const fs::path rar = Write("map.rar", Map());
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string en;
        std::string ru;
    };
    const std::vector<Case> cases = {
        {"access refused", [&] { picker->readGranted = picker->grantOnRequest = false; },
         std::string(MapInstaller::GrantEn), std::string(MapInstaller::GrantRu)},
        {"picker already open", [&] { picker->PickFile("txt", [](fs::path) {}); },
         std::string(MapInstaller::PickerOpenEn), std::string(MapInstaller::PickerOpenRu)},
        {"nothing picked", [] {}, std::string(MapInstaller::NothingPickedEn),
         std::string(MapInstaller::NothingPickedRu)},
        {"not an archive", [&] { picker->Answer(rar); }, "Installation failed: Expected a ZIP archive.",
         "Ошибка установки: Expected a ZIP archive."},
        {"access granted on request",
         [&] {
             picker->readGranted = false;
             picker->Answer(good);
         },
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters. The permissions are reset first because an earlier case may have
        // withdrawn them; holding is set before arrange(), so the pick that one case opens itself
        // stays pending while Run tries to open another.
        picker->readGranted = picker->grantOnRequest = true;
        picker->Hold(c.name == "picker already open");
        c.arrange();
        picker->Hold(false);
        const MapInstaller::ExtractionResult result = Run();
        EXPECT_EQ(result.ErrorEn, c.en);
        EXPECT_EQ(result.ErrorRu, c.ru);
        EXPECT_EQ(result.Success, c.en.empty());
        // The flag has to be back at 0 after each ending, or the next case would be refused as a
        // second installation.
        EXPECT_EQ(MapInstaller::installing.load(), 0);
        // Closes what the case left pending, and the tick lets that take effect before the next
        // case starts.
        picker->Cancel();
        engine.Tick(0.0);
    }
    // One case opened the picker itself with "txt", so this value must come from an installation
    // that ran after it.
    EXPECT_EQ(picker->lastExtension, "zip");
    // Of the five cases only the last installs, so one folder also shows that the refused ones
    // left none.
    EXPECT_EQ(Installed().size(), 1u);
}

TEST_F(MapInstallFlowTest, ASecondInstallationWhileOneRunsIsRefusedAndTheFlagStaysWithTheFirst) {
    picker->Answer(Write("map.zip", Map()));
    // Held, the picker does not deliver its answer, so the first installation waits there with the
    // flag set.
    picker->Hold(true);
    MapInstaller::ExtractionResult first;
    const ob::RoutineHandle running = ob::Routines::Start(MapInstaller::PickAndInstallMapAsync({}, &first));
    engine.Tick(0.02);
    ASSERT_TRUE(picker->IsShowing());
    EXPECT_EQ(MapInstaller::installing.load(), 1);

    // Run ticks the same engine, so the first routine gets frames as well and has to stay parked
    // at the held picker.
    const MapInstaller::ExtractionResult second = Run();
    EXPECT_EQ(second.ErrorEn, MapInstaller::AnotherEn);
    EXPECT_EQ(second.ErrorRu, MapInstaller::AnotherRu);
    // The refused routine must not clear a flag that it did not set. The picker count below shows
    // that it was turned away before it opened a picker.
    EXPECT_EQ(MapInstaller::installing.load(), 1);
    EXPECT_EQ(picker->pickings, 1);

    picker->Release();
    ASSERT_TRUE(Settle(running));
    EXPECT_TRUE(first.Success) << first.ErrorEn;
    EXPECT_EQ(MapInstaller::installing.load(), 0);
}

// The stop arrives while the worker is in the middle of the unpacking (from the free-space probe,
// which runs on the worker after the staging folder was made): the first block it unpacks sees it.
TEST_F(MapInstallFlowTest, CancellingMidExtractRemovesTheStagingFolder) {
    picker->Answer(Write("map.zip", Map()));
    std::stop_source lifetime;
    bool stagingSeen = false;
    ob::VolumeSpace::SetProbe([&](const fs::path&) -> std::optional<std::uint64_t> {
        stagingSeen = Children(data / MapInstaller::InstallTempFolder).size() == 1;
        lifetime.request_stop();
        // Having no value lets the free-space check pass, so the installation goes on to the
        // unpacking with the stop already requested.
        return std::nullopt;
    });
    const MapInstaller::ExtractionResult result = Run(lifetime.get_token());
    EXPECT_TRUE(stagingSeen);
    EXPECT_EQ(result.ErrorEn, MapInstaller::CancelledEn);
    EXPECT_EQ(result.ErrorRu, MapInstaller::CancelledRu);
    EXPECT_TRUE(StagingEmpty());
    EXPECT_TRUE(Installed().empty());
    EXPECT_EQ(MapInstaller::installing.load(), 0);
}

// A child process unpacking a 100 MiB map is killed: the map never appears in CustomMaps, and the
// next start empties MapInstallTemp.
TEST_F(MapInstallerTest, AKillDuringTheUnpackingLeavesNoMapAndTheNextStartClearsTheStaging) {
    std::vector<ArchiveEntry> big = Map();
    // Entry 0 is Resource. It becomes 104,857,600 bytes stored without compression, which gives
    // the parent time to catch the unpacking halfway.
    big[0].bytes.assign(100u << 20, 0x52);
    big[0].deflate = false;
    const fs::path archive = Write("big.zip", big);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must not return into the test framework: it would run the remaining tests and
        // the fixture's destructor on the parent's files. So exceptions end here, and _exit leaves
        // without running destructors or exit handlers.
        try {
            MapInstaller::ExtractTargetFiles(archive, data, {});
        } catch (...) {
        }
        _exit(0);
    }
    const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool midway = false;
    while (!midway && std::chrono::steady_clock::now() < stopAt) {
        for (const fs::path& staging : Children(data / MapInstaller::InstallTempFolder)) {
            std::error_code code;
            // The folder may be listed before Resource exists in it, so an error counts as not
            // yet. A size above 0 proves that writing has begun.
            const std::uintmax_t size = fs::file_size(staging / "Resource", code);
            midway = midway || (!code && size > 0);
        }
    }
    // The child is killed and reaped before the assertions, so a failing one cannot leave it
    // running. If it had already ended by itself, WIFSIGNALED is false and the test says so.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(midway) << "the child never started on Resource";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child finished before it was killed";
    EXPECT_TRUE(Installed().empty());
    // The kill has to leave something behind, or the call to ClearStaging below would prove
    // nothing.
    EXPECT_FALSE(StagingEmpty());
    MapInstaller::ClearStaging(data);
    EXPECT_TRUE(StagingEmpty());
    // StagingEmpty would also accept an empty folder, so this adds that the folder itself is gone.
    EXPECT_FALSE(fs::exists(data / MapInstaller::InstallTempFolder));
}

} // namespace
