/*
 * Runs the map storage functions against real folders and links and judges them by what is left on
 * disk. A test that touches the disk works inside its own temporary folder. MakeMap stamps a tag
 * into a map's two files, so a later Read tells which copy ended up where. Failures are compared
 * as text: ErrorOf turns a thrown storage error into its message, and an empty string means that
 * none was thrown. Steps within a test build on one another, so their order matters.
 */
#include "maps/MapStorage.h"

#include "MapStorageFiles.h"
#include "maps/MapKeys.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <set>

namespace {

namespace fs = std::filesystem;
using ob::test::ErrorOf;
using ob::test::Read;
using ob::test::TempDir;
using ob::test::Write;

void MakeMap(const fs::path& folder, std::string_view tag) {
    Write(folder / "Resource", std::string("resource ") + std::string(tag));
    Write(folder / "Scene", std::string("scene ") + std::string(tag));
}

TEST(MapStorageTest, MapIdsThatCouldLeaveTheirFolderAreRefused) {
    struct Case {
        std::string id;
        bool valid;
    };
    // The limit counts bytes and is inclusive: MaxIdBytes letters pass and one more fails. The id
    // with a null character needs its explicit length of 3, because a plain literal would end at
    // the null and become the valid id "a".
    const Case cases[] = {
        {"map_01", true},
        {"OblimarCity2", true},
        {"my.map", true},
        {"Fire", true},
        {"aVersion", true},
        {"Карта", true},
        {"with space", true},
        {std::string(MapStorage::MaxIdBytes, 'a'), true},
        {"", false},
        {" ", false},
        {"\t", false},
        {".", false},
        {"..", false},
        {" map", false},
        {"map ", false},
        {"map.", false},
        {"a/b", false},
        {"../up", false},
        {"/rooted", false},
        {"a\\b", false},
        {"a:b", false},
        {"C:", false},
        {"a<b", false},
        {"a>b", false},
        {"a\"b", false},
        {"a|b", false},
        {"a?b", false},
        {"a*b", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"map.previous", false},
        {std::string(MapStorage::MaxIdBytes + 1, 'a'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapStorage::IsValidId(c.id), c.valid) << "'" << c.id << "'";
    }
}

TEST(MapStorageTest, MapKeysStayApartFromEachOtherAndFromTheGamesSettings) {
    EXPECT_EQ(MapKeys::Downloaded("City"), "Map:City");
    EXPECT_EQ(MapKeys::Version("City"), "Map:City:Version");
    EXPECT_EQ(MapKeys::AlertPowerful("City"), "Map:City:AlertPowerful");

    // Ids a server could send to aim at a setting or at another map's key.
    const std::string ids[] = {"Fire",           "Reflections", "DRP_Controls", "a",     "aVersion",
                               "aAlertPowerful", "Map",         "Version",      "Map:a", "a:Version"};
    // "aVersion" stands here because gluing "Version" straight onto the id "a" would produce it;
    // the "Map:" prefix and the colon in between keep the key clear of it.
    const std::set<std::string> settings = {"Fire", "Reflections", "DRP_Controls", "InvisibleButtons", "aVersion"};
    std::set<std::string> keys;
    std::size_t made = 0;
    for (const std::string& id : ids) {
        // If "a:Version" were accepted, its Downloaded key would be "Map:a:Version", which is the
        // Version key of "a".
        if (!MapStorage::IsValidId(id)) {
            continue; // ":" never reaches a key
        }
        for (const std::string& key : {MapKeys::Downloaded(id), MapKeys::Version(id), MapKeys::AlertPowerful(id)}) {
            EXPECT_FALSE(settings.contains(key)) << key;
            keys.insert(key);
            ++made;
        }
    }
    // Of the ten ids the two with a colon are skipped, and 8 times 3 keys is 24, so a rule that
    // refuses too much cannot pass unnoticed.
    EXPECT_EQ(made, 24u);
    EXPECT_EQ(keys.size(), made) << "two ids share a key";
}

TEST(MapStorageTest, MapFoldersMustBeDirectChildrenWithoutLinks) {
    TempDir temp;
    const fs::path persistent = temp / "data";
    const fs::path maps = persistent / "Maps";
    fs::create_directories(maps / "real");
    fs::create_directories(temp / "elsewhere" / "map");
    fs::create_directory_symlink(temp / "elsewhere" / "map", maps / "linked");
    fs::create_directories(temp / "linkedroot");
    fs::create_directory_symlink(temp / "linkedroot", persistent / "CustomMaps");
    // This link lies above the storage folder, not at it or below it, and is therefore allowed,
    // while a linked storage folder or map folder is refused.
    fs::create_directory_symlink(persistent, temp / "linkeddata");

    const std::string notChild(MapStorage::NotDirectChildText);
    const std::string linked(MapStorage::LinkedDirectoryText);
    struct Case {
        const char* name;
        fs::path root;
        fs::path path;
        std::string error;
    };
    // An empty error means the path is accepted. Paths are judged after normalising: "real/../new"
    // becomes "new" directly under the root, while "../../x" climbs out of it. "x.previous" sits
    // in the right place but fails the id rule.
    const Case cases[] = {
        {"direct child", maps, maps / "real", ""},
        {"direct child not made yet", maps, maps / "new", ""},
        {"trailing separator", maps, maps / "real" / "", ""},
        {"relative spelling", maps, maps / "real" / ".." / "new", ""},
        {"empty", maps, "", std::string(MapStorage::MissingDirectoryText)},
        {"the root itself", maps, maps, notChild},
        {"grandchild", maps, maps / "real" / "deeper", notChild},
        {"sibling", maps, persistent / "Screens", notChild},
        {"escape", maps, maps / ".." / ".." / "x", notChild},
        {"bad name", maps, maps / "x.previous", notChild},
        {"linked map folder", maps, maps / "linked", linked},
        {"linked storage folder", persistent / "CustomMaps", persistent / "CustomMaps" / "m", linked},
        {"data folder linked to another disk", temp / "linkeddata" / "Maps", temp / "linkeddata" / "Maps" / "real", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { MapStorage::ValidateDirectory(c.root, c.path); }), c.error) << c.name;
    }
    EXPECT_EQ(MapStorage::GetMapDirectory(persistent, "real"), fs::absolute(maps / "real").lexically_normal());
    EXPECT_EQ(ErrorOf([&] { MapStorage::GetMapDirectory(persistent, ".."); }), "Invalid map ID.");
    EXPECT_EQ(ErrorOf([&] { MapStorage::GetCustomMapDirectory(persistent, persistent / "CustomMaps" / "m"); }), linked);

    // A link anywhere inside a folder stops its deletion, and nothing outside is touched.
    Write(temp / "outside" / "keep", "keep");
    MakeMap(maps / "real", "1");
    fs::create_directories(maps / "real" / "a" / "b");
    fs::create_directory_symlink(temp / "outside", maps / "real" / "a" / "b" / "out");
    EXPECT_EQ(ErrorOf([&] { MapStorage::ValidateDeletionTree(maps / "real"); }), "Linked map files are not supported.");
    // DeleteMap reports the refusal by returning false instead of throwing. The Resource file must
    // still be there afterwards, so the tree has to be checked before removal starts.
    EXPECT_FALSE(MapStorage::DeleteMap(maps / "real"));
    EXPECT_TRUE(fs::exists(maps / "real" / "Resource"));
    EXPECT_FALSE(MapStorage::DeleteMap(maps / "linked"));
    EXPECT_TRUE(fs::exists(temp / "elsewhere" / "map"));
    // Removes the link itself, not its target, so the folder can now be deleted.
    fs::remove(maps / "real" / "a" / "b" / "out");
    // A read-only file must not stop the deletion, which on Windows it can do unless the attribute
    // is cleared first.
    fs::permissions(maps / "real" / "Resource", fs::perms::owner_read);
    EXPECT_TRUE(MapStorage::DeleteMap(maps / "real"));
    EXPECT_FALSE(fs::exists(maps / "real"));
    EXPECT_EQ(Read(temp / "outside" / "keep"), "keep");
}

TEST(MapStorageTest, SwapPutsTheNewMapInAndKeepsTheOldOneWhenTheMoveFails) {
    TempDir temp;
    const fs::path persistent = temp / "data";
    const fs::path maps = persistent / "Maps";
    const nlohmann::json entry = {{"IndividualId", "City"}, {"Version", "2.0"}};

    // First install: no old copy.
    MakeMap(persistent / "MapDownloadTemp" / "s1", "v1");
    MapStorage::SwapIn(persistent, "City", persistent / "MapDownloadTemp" / "s1", entry);
    EXPECT_EQ(Read(maps / "City" / "Resource"), "resource v1");
    EXPECT_EQ(nlohmann::json::parse(Read(maps / "City" / "entry.json")), entry);
    // The staging folder is moved, not copied, so nothing of it may remain.
    EXPECT_FALSE(fs::exists(persistent / "MapDownloadTemp" / "s1"));

    // An update replaces it; the old copy aside is gone afterwards, a leftover one too.
    MakeMap(maps / "City.previous", "stale");
    MakeMap(persistent / "MapDownloadTemp" / "s2", "v2");
    MapStorage::SwapIn(persistent, "City", persistent / "MapDownloadTemp" / "s2", entry);
    EXPECT_EQ(Read(maps / "City" / "Scene"), "scene v2");
    EXPECT_FALSE(fs::exists(maps / "City.previous"));

    // A move that fails: this staging folder lived inside the installed map, so once the old copy is
    // moved aside it is gone, as a staging folder that vanished or sits out of reach would be.
    MakeMap(maps / "City" / "nested", "v3");
    const std::string error = ErrorOf([&] { MapStorage::SwapIn(persistent, "City", maps / "City" / "nested", entry); });
    EXPECT_FALSE(error.empty());
    // By the time the move fails, the installed map is already at City.previous, so reading v2
    // here means it was moved back.
    EXPECT_EQ(Read(maps / "City" / "Scene"), "scene v2");
    EXPECT_FALSE(fs::exists(maps / "City.previous"));

    // A staging folder without both files never replaces a map.
    Write(persistent / "MapDownloadTemp" / "s3" / "Resource", "half");
    EXPECT_FALSE(
        ErrorOf([&] { MapStorage::SwapIn(persistent, "City", persistent / "MapDownloadTemp" / "s3", entry); }).empty());
    EXPECT_EQ(Read(maps / "City" / "Resource"), "resource v2");
    // The folder s3 is incomplete as well, so this exact text shows that the id is checked first.
    EXPECT_EQ(ErrorOf([&] { MapStorage::SwapIn(persistent, "a/b", persistent / "MapDownloadTemp" / "s3", entry); }),
              "Invalid map ID.");
}

TEST(MapStorageTest, PreviousCopiesComeBackOnlyWhereTheMapIsMissing) {
    TempDir temp;
    const fs::path persistent = temp / "data";
    const fs::path maps = persistent / "Maps";
    MakeMap(maps / "Lost.previous", "old");
    MakeMap(maps / "Kept", "new");
    MakeMap(maps / "Kept.previous", "old");
    // Without its suffix this name is "bad.", which ends in a dot and is no valid id, so the
    // folder is left alone.
    MakeMap(maps / "bad..previous", "old");
    MakeMap(temp / "outside", "x");
    fs::create_directory_symlink(temp / "outside", maps / "Linked.previous");

    // Counts restored maps: Lost qualifies, Kept already exists, and the other two are refused for
    // their name and their link.
    EXPECT_EQ(MapStorage::RestorePrevious(persistent), 1);
    EXPECT_EQ(Read(maps / "Lost" / "Resource"), "resource old");
    EXPECT_FALSE(fs::exists(maps / "Lost.previous"));
    EXPECT_EQ(Read(maps / "Kept" / "Resource"), "resource new");
    EXPECT_TRUE(fs::exists(maps / "Kept.previous"));
    EXPECT_TRUE(fs::exists(maps / "bad..previous"));
    EXPECT_FALSE(fs::exists(maps / "Linked"));
    // A data folder that does not exist counts as nothing to restore, not as an error.
    EXPECT_EQ(MapStorage::RestorePrevious(temp / "nothing"), 0);
}

} // namespace
