/*
 * Checks that maps built from a description match the committed samples byte for byte, and that
 * reloading a built map yields its naming rows or refuses a wrong key, a missing key or a changed
 * file. The fixture owns a temporary folder, where rebuilt files and edited copies go, so the
 * committed samples stay as they are. Refusals are judged by the text left in the error string,
 * which makes the wording of those messages part of what is tested. The last test feeds names
 * straight to NamingRows and needs no files.
 */
#include "mapkit/MapKit.h"
#include "mapkit/MapArchive.h"
#include "mapkit/MapNaming.h"
#include "platform/bundle/GlbFormat.h"
#include "platform/bundle/ResourceBundle.h"
#include "platform/bundle/SceneBundle.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/render/ImageCodec.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace ob::mapkit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Has to stay above TestKey, which is built from it: globals in one source file are initialised
// from top to bottom.
const fs::path SampleMaps = OBLIMAR_SAMPLE_MAPS;
// The sample maps' test key (not the game's).
const fs::path TestKey = SampleMaps / "test.key";
// 2,097,152 bytes, held against the sum of a map's files and not against each file.
constexpr uint64_t SampleMapLimitBytes = 2u * 1024u * 1024u;

// Uses EXPECT and not ASSERT because gtest's ASSERT macros need a function returning void. After a
// failed read the test goes on with whatever `bytes` holds, so a comparison that follows may fail
// as well.
std::vector<uint8_t> Read(const fs::path& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ImageCodec::ReadFile(path, bytes, 64u << 20, error)) << path << ": " << error;
    return bytes;
}

MapKey Key() {
    MapKey key;
    std::string error;
    EXPECT_TRUE(ReadKeyFile(TestKey, key, error)) << error;
    return key;
}

class MapKitTest : public ::testing::Test {
protected:
    // The registry is static and outlives the fixture, so it is reset here to keep one test's
    // registrations out of the next. gtest makes a new fixture for each test, which also gives
    // each one its own `temp`.
    void TearDown() override { ComponentRegistry::Reset(); }
    test::TempDir temp;
};

TEST_F(MapKitTest, SampleMapsAreRebuiltByteForByteAndStayUnderTwoMebibytes) {
    for (const char* name : {"sample_plain", "sample_protected"}) {
        fs::path committed = SampleMaps / name;
        BuildResult result;
        std::string error;
        // The same key is passed for both samples, the plain one included. A failed build ends the
        // test at once, since there would be no output files to compare.
        ASSERT_TRUE(BuildMapFile(committed / "description.json", temp.Path() / name, Key(), result, error)) << error;
        // The description counts towards the limit too, so the total covers five files: this one
        // and the four compared in the loop.
        uint64_t total = fs::file_size(committed / "description.json");
        for (std::string_view file : {ResourceFile, SceneFile, PreviewFile, EntryFile}) {
            EXPECT_EQ(Read(temp.Path() / name / file), Read(committed / file))
                << name << "/" << file << " differs from what mapkit builds: rebuild the sample maps";
            total += fs::file_size(committed / file);
        }
        EXPECT_LT(total, SampleMapLimitBytes) << name;
    }
}

// The player archive of the plain sample: rebuilt byte for byte, holding the sample's own plain
// bundles, its preview as the screenshot, and a map.xml with all nine elements.
TEST_F(MapKitTest, TheSampleArchiveIsRebuiltByteForByteFromThePlainSample) {
    const fs::path committed = SampleMaps / "sample_plain.zip";
    std::string error;
    ASSERT_TRUE(BuildArchiveFile(SampleMaps / "sample_plain" / "description.json", temp / "a.zip", error)) << error;
    EXPECT_EQ(Read(temp / "a.zip"), Read(committed))
        << "sample_plain.zip differs from what mapkit builds: run oblimar-mapkit archive on the description";

    int code = 0;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks on opening. The committed archive
    // is the one inspected, and the comparison above ties it to what the build gives.
    zip_t* archive = zip_open(committed.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    ASSERT_NE(archive, nullptr) << code;
    // `names` keeps the entries in archive order, which the sorted map could not show, so the
    // check below fixes their order as well as their set.
    std::vector<std::string> names;
    std::map<std::string, std::vector<uint8_t>> files;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        ASSERT_EQ(zip_stat_index(archive, zip_uint64_t(i), 0, &stat), 0);
        EXPECT_EQ(stat.encryption_method, ZIP_EM_NONE) << stat.name;
        // stat.size is the uncompressed size, so a single read should fill the buffer exactly; a
        // short read shows up as a different count.
        std::vector<uint8_t> bytes(stat.size);
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(zip_fread(file, bytes.data(), bytes.size()), zip_int64_t(bytes.size()));
        zip_fclose(file);
        // stat.name points to memory owned by the archive, so it is copied into strings before
        // zip_discard frees it.
        names.push_back(stat.name);
        files[stat.name] = std::move(bytes);
    }
    zip_discard(archive);
    EXPECT_EQ(names, (std::vector<std::string>{"Resource", "Scene", "map.xml", "preview.png"}));
    // Indexing with [] adds an empty vector for an entry that is absent, so a missing file is
    // reported as a mismatch and does not crash the test.
    EXPECT_EQ(files["Resource"], Read(SampleMaps / "sample_plain" / ResourceFile));
    EXPECT_EQ(files["Scene"], Read(SampleMaps / "sample_plain" / SceneFile));
    EXPECT_EQ(files["preview.png"], Read(SampleMaps / "sample_plain" / PreviewFile));
    const std::string xml(files["map.xml"].begin(), files["map.xml"].end());
    // The two description elements are looked for by their opening tag alone; the other seven must
    // appear with exactly this value.
    for (const char* element :
         {"<NameMapRu>Пробный полигон</NameMapRu>", "<NameMapEn>Sample proving ground</NameMapEn>", "<DescriptionRu>",
          "<DescriptionEn>", "<Author>Oblimar developers</Author>", "<MapForPowerfulPhone>0</MapForPowerfulPhone>",
          "<IsSupportIos>0</IsSupportIos>", "<MinimalVersionGame>1.0.0</MinimalVersionGame>",
          "<FileScreenshotName>preview.png</FileScreenshotName>"}) {
        EXPECT_NE(xml.find(element), std::string::npos) << element;
    }
}

TEST_F(MapKitTest, TheSampleMapsCarryEveryNamingRowTheMapPreparerReads) {
    // Rows of both samples are pooled, so an expected row may come from either map.
    std::vector<std::string> rows;
    for (const char* name : {"sample_plain", "sample_protected"}) {
        std::vector<std::string> mapRows;
        std::string error;
        ASSERT_TRUE(ReloadMap(SampleMaps / name, Key(), mapRows, error)) << name << ": " << error;
        rows.insert(rows.end(), mapRows.begin(), mapRows.end());
    }
    // Each string must equal a whole row. Rows beyond this list are allowed, so a new object in a
    // sample does not break the test unless its row contains "_reset:".
    const char* expected[] = {
        "spawn_point: spawn point",
        "spawn_point_car_sedan: spawn point, default car \"sedan\"",
        "respawn_collider_below: respawn volume",
        "respawn_point_east: respawn point",
        "customFarCamera_600: view distance 600",
        "zone_reverb_tunnel_stay: reverb zone (stay)",
        "zone_reverb_pit: reverb zone",
        "trees_object_off_if_low: quality object: shown only when \"WaterEnable\" is 1",
        "grandstand_object_off_if_low_med: quality object (low and medium)",
        "water_pond: water placeholder",
        "water_brown_object_off_if_low_med: water placeholder (brown)",
        "checkpoint_root: checkpoint system",
        "checkpoint_3: checkpoint 3",
        "flyby_camera: camera: destroyed before the logic template is placed",
        "ambient_birds: audio source: routed to the vehicle mixer group",
        "static_parent: static batching root",
        "ground_sand_effect_infield: ground: first collider gets \"sand\"",
    };
    for (const char* row : expected) {
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
    }
    // A checkpoint's reset child is no checkpoint of its own.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.find("_reset:") != r.npos; }),
              0);
}

TEST_F(MapKitTest, ProtectedBundlesOpenWithTheirKeyOnlyAndMatchTheirHashes) {
    fs::path dir = SampleMaps / "sample_protected";
    std::vector<uint8_t> sealed = Read(dir / ResourceFile);
    // Encrypted, the file is no glTF binary: nothing of it can be read without the key.
    std::string error;
    EXPECT_EQ(ResourceBundle::Load(sealed, error), nullptr);
    std::vector<uint8_t> plain;
    MapKey key = Key();
    ASSERT_TRUE(Crypto::AesCbcTransform(Crypto::CipherDirection::Decrypt, sealed, key.key, key.iv, plain, error));
    uint32_t magic = 0;
    // Copied with memcpy because the bytes of a vector<uint8_t> may not be read through a uint32_t
    // pointer.
    std::memcpy(&magic, plain.data(), 4);
    EXPECT_EQ(magic, GlbFormat::Magic);
    EXPECT_NE(ResourceBundle::Load(plain, error), nullptr) << error;
    // CBC output is made of whole blocks, so a remainder would mean a truncated or unencrypted
    // file.
    EXPECT_EQ(sealed.size() % Crypto::AesBlockBytes, 0u);

    json entry = json::parse(Read(dir / EntryFile));
    // Hash and size describe the encrypted bytes as stored, so a downloaded file can be checked
    // before it is decrypted.
    EXPECT_EQ(entry["Sha256AssetsAndroid"], Crypto::ToHex(Crypto::Sha256Of(sealed)));
    EXPECT_EQ(entry["SizeAssetsAndroid"], sealed.size());
    EXPECT_EQ(entry["UseProtect"], true);

    MapKey wrong = key;
    // XOR with 0x5A flips four bits, so this byte differs from the real key whatever its value.
    // The IV stays correct, which leaves the key as the cause of the refusal.
    wrong.key[0] ^= 0x5A;
    std::vector<std::string> rows;
    EXPECT_FALSE(ReloadMap(dir, wrong, rows, error));
    EXPECT_NE(error.find("not a valid AES-128-CBC stream"), std::string::npos) << error;
    // Giving no key at all is reported differently from giving a wrong one.
    EXPECT_FALSE(ReloadMap(dir, std::nullopt, rows, error));
    EXPECT_NE(error.find("protected"), std::string::npos) << error;
}

TEST_F(MapKitTest, AFileChangedAfterTheBuildNoLongerMatchesItsEntry) {
    fs::copy(SampleMaps / "sample_plain", temp.Path() / "plain", fs::copy_options::recursive);
    std::vector<std::string> rows;
    std::string error;
    // The untouched copy has to load first; otherwise the refusal below could have another cause
    // than the edit.
    ASSERT_TRUE(ReloadMap(temp.Path() / "plain", std::nullopt, rows, error)) << error;
    {
        // Opening with both in and out keeps the existing contents, where out alone would empty
        // the file. One byte is overwritten in place, and the enclosing block closes the stream so
        // that the change is on disk before the reload.
        std::fstream scene(temp.Path() / "plain" / SceneFile, std::ios::in | std::ios::out | std::ios::binary);
        scene.seekp(40);
        scene.put('~');
    }
    EXPECT_FALSE(ReloadMap(temp.Path() / "plain", std::nullopt, rows, error));
    EXPECT_EQ(error, "Scene does not match its SHA-256 in entry.json");
}

TEST_F(MapKitTest, TheCatalogueListsEachMapOnceWithItsVersionsOldestFirstUnderTheBaseAddress) {
    fs::copy(SampleMaps / "sample_plain", temp.Path() / "plain_v1", fs::copy_options::recursive);
    fs::copy(SampleMaps / "sample_protected", temp.Path() / "circuit", fs::copy_options::recursive);
    // An older version of the plain map in a folder that sorts after the newer one.
    fs::copy(SampleMaps / "sample_plain", temp.Path() / "plain_v0", fs::copy_options::recursive);
    json old = json::parse(Read(temp.Path() / "plain_v0" / EntryFile));
    // Only the version is edited. The IndividualId stays the same as in plain_v1, so both folders
    // must end up as versions of one map.
    old["MapVersion"] = "0.9";
    std::ofstream(temp.Path() / "plain_v0" / EntryFile) << old.dump(2);
    // An empty folder has to be passed over without an error and without a catalogue entry.
    fs::create_directories(temp.Path() / "not_a_map");

    json catalogue;
    std::string error;
    ASSERT_TRUE(WriteCatalogue(temp.Path(), "http://127.0.0.1:8080", catalogue, error)) << error;
    // The document handed back and the file written under the root must be the same.
    EXPECT_EQ(json::parse(Read(temp.Path() / CataloguePath)), catalogue);
    EXPECT_EQ(catalogue["sortbydownloads"], false);
    ASSERT_EQ(catalogue["maps"].size(), 2u);
    const json& circuit = catalogue["maps"][0];
    EXPECT_EQ(circuit["Downloads"], 0);
    EXPECT_EQ(circuit["versions"][0]["UrlAssetsAndroid"], "http://127.0.0.1:8080/circuit/Resource");
    EXPECT_EQ(circuit["versions"][0]["UrlScreens"], "http://127.0.0.1:8080/circuit/preview.png");
    const json& plain = catalogue["maps"][1]["versions"];
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0]["MapVersion"], "0.9");
    // Addresses are built from the folder name, here plain_v0, while the map's identity comes from
    // IndividualId, which is sample_plain for both versions.
    EXPECT_EQ(plain[0]["UrlSceneAndroid"], "http://127.0.0.1:8080/plain_v0/Scene");
    EXPECT_EQ(plain[1]["MapVersion"], "1.0");
    EXPECT_EQ(plain[1]["IndividualId"], "sample_plain");
}

TEST_F(MapKitTest, BadDescriptionsNameTheField) {
    json good = json::parse(Read(SampleMaps / "sample_plain" / "description.json"));
    // Each case pairs one edit with text the error must contain. The edits pick objects and
    // materials by position, so reordering the sample's description means adapting them; the last
    // object must remain ambient_birds with its AudioSource as first component.
    const std::pair<std::function<void(json&)>, const char*> cases[] = {
        {[](json& d) { d["catalogue"]["IndividualId"] = "../escape"; }, "catalogue.IndividualId \"../escape\""},
        {[](json& d) { d["objects"][3]["shape"]["kind"] = "torus"; }, "objects[3].shape.kind \"torus\""},
        {[](json& d) { d["objects"][3]["shape"]["material"] = "gold"; }, "objects[3].shape.material \"gold\""},
        {[](json& d) { d["objects"][2]["name"] = "road_main"; }, "objects[2].name is empty or used twice"},
        {[](json& d) { d["objects"][0]["parent"] = "sun"; }, "objects[0].parent \"sun\" is not an earlier object"},
        {[](json& d) { d["objects"][0]["layer"] = 32; }, "objects[0].layer is not a number from 0 to 31"},
        {[](json& d) { d["materials"][0]["texture"] = "missing"; }, "materials[0].texture \"missing\""},
        {[](json& d) { d["objects"].back()["components"][0]["fields"]["target"] = "@nobody"; },
         "\"@nobody\" names no object"},
        {[](json& d) { d["catalogue"]["UseProtect"] = true; }, "UseProtect: give its key"},
        // A field the game's registry refuses fails the reload, so a broken map is never written as good.
        {[](json& d) { d["objects"].back()["components"][0]["fields"]["volume"] = "loud"; },
         "object 39 (\"ambient_birds\"), AudioSource, field \"volume\""},
    };
    for (const auto& [edit, expected] : cases) {
        // A fresh copy for each case keeps one edit from leaking into the next.
        json document = good;
        edit(document);
        MapDescription map;
        BuildResult result;
        std::string error;
        // Some mistakes are found while parsing and others only while building, so the build runs
        // when parsing succeeds. It gets no key, which the UseProtect case depends on. Its result
        // is not looked at: if nothing is refused, the error text lacks the expected words and the
        // check below fails.
        if (ParseDescription(document, map, error)) {
            BuildMap(map, temp.Path() / "bad", std::nullopt, result, error);
        }
        EXPECT_NE(error.find(expected), std::string::npos) << expected << " / " << error;
    }
}

TEST(MapNamingTest, RowsFollowTheGamesContainsAndTokenRules) {
    // Matching is by substring and case-sensitive: waterfall_rocks counts as water, while
    // Spawn_Point gives nothing. The second string matters for checkpoints: checkpoint_7 gives a
    // row with checkpoint_root and none with "elsewhere". respawn_point_2 yields only the respawn
    // row, although its name also contains "spawn_point".
    const std::pair<std::pair<const char*, const char*>, std::vector<std::string>> cases[] = {
        {{"spawn_point_car", ""}, {"spawn point"}},
        {{"spawn_point_car_suv", ""}, {"spawn point, default car \"suv\""}},
        {{"respawn_point_2", ""}, {"respawn point"}},
        {{"customFarCamera_far", ""}, {"view distance (not a number: ignored)"}},
        {{"waterfall_rocks", ""}, {"water placeholder"}},
        {{"checkpoint_7", "checkpoint_root"}, {"checkpoint 7"}},
        {{"checkpoint_7", "elsewhere"}, {}},
        {{"setGravity_-4.5", ""}, {"gravity \"-4.5\""}},
        {{"Spawn_Point", ""}, {}},
    };
    for (const auto& [input, rows] : cases) {
        // Whole lists are compared, so an extra row fails here too.
        EXPECT_EQ(NamingRows(input.first, input.second, true, {}), rows) << input.first;
    }
}

} // namespace
} // namespace ob::mapkit
