/*
 * Plays maps through the map selector on a real engine, with temporary folders and a fake device,
 * and checks what the player sees, which files stay on disk and which bundles stay loaded. The
 * fixture writes a key file and builds a menu scene in code, and loading that scene again replaces
 * the selector and tile the tests hold by raw pointer. A test usually writes a map's two files,
 * plain or encrypted, presses Play and ticks the engine until an alert or the map's scene appears.
 * Part of the selector's state is static and outlives a scene, so the fixture resets it around
 * each test.
 */
#include "maps/MapSelectorManager.h"

#include "core/GameState.h"
#include "maps/DataMapUi.h"
#include "maps/MapBundleKey.h"
#include "maps/MapDownloadCache.h"
#include "maps/MapKeys.h"
#include "maps/MapStorage.h"
#include "platform/bundle/BundleFixtures.h"
#include "platform/bundle/ContentBundle.h"
#include "platform/bundle/ResourceBundle.h"
#include "platform/core/Crypto.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Task.h"
#include "platform/core/Transform.h"
#include "platform/input/DevicePlatform.h"
#include "platform/physics/Physics.h"
#include "platform/render/RenderAssets.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>

using nlohmann::json;
namespace fs = std::filesystem;
using State = DataMapUi::State;

namespace {

// The fixture writes this key and IV to the key file and Encrypt seals with them by default, so
// the two must agree. Wrong keys are made by flipping a single bit of a copy.
const ob::Crypto::AesKey TestKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const ob::Crypto::AesIv TestIv = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// A phone of a given memory, on either mobile platform or the desktop.
class FakePlatform final : public ob::DevicePlatform {
public:
    int memoryMB = 8000;
    // With both flags false the device counts as the desktop. The flags are independent, so a test
    // that changes platform has to set both.
    bool android = false;
    bool ios = false;
    bool IsAndroid() const override { return android; }
    bool IsIOS() const override { return ios; }
    int SystemMemorySize() override { return memoryMB; }
};

std::vector<uint8_t> ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// Creates the parent folders and replaces what the file held, so a test can damage a map and later
// write it again at the same path.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Passing another key seals a file that the installed key file cannot open. The IV stays TestIv
// either way, so the key is the sole difference.
std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& plain, const ob::Crypto::AesKey& key = TestKey) {
    std::vector<uint8_t> sealed;
    std::string error;
    EXPECT_TRUE(ob::Crypto::AesCbcTransform(ob::Crypto::CipherDirection::Encrypt, plain, key, TestIv, sealed, error));
    return sealed;
}

// The scene's name comes from the path in "scenes": for "Roads" that is
// Assets/Maps/Roads/Roads.scene, and the tests then wait for a scene called "Roads". The "road"
// object refers to the mesh "block", which lives in the Resource file, so the Scene depends on the
// other bundle.
json MapScene(const std::string& sceneName) {
    return {
        {"format", "OblimarScene"},
        {"version", 1},
        {"scenes", {"Assets/Maps/" + sceneName + "/" + sceneName + ".scene"}},
        {"objects",
         {{{"id", 1}, {"name", "road"}, {"components", {{{"type", "MeshFilter"}, {"fields", {{"mesh", "block"}}}}}}},
          {{"id", 2}, {"name", "spawn_point"}}}}};
}

// The error_code overloads make a folder that does not exist count as 0 instead of throwing. "No
// copies left" therefore holds both for an empty DecodedMaps and for one that was never created.
// Subfolders count as entries too.
size_t FilesIn(const fs::path& folder) {
    std::error_code ec;
    size_t count = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        ++count;
    }
    return count;
}

// The map screen's selector with its message box, in a "menu" scene that the test can load again,
// a tile for the map under test, the data folder's Maps/<id>/ and the cache's DecodedMaps; a manual
// clock and a fake phone.
class MapSelectorPlayTest : public ::testing::Test {
protected:
    // Clears the process-wide state first, then installs the platform, engine, data root and key
    // file, and loads the menu last, because building the screen relies on them. The members with
    // initializers, such as values and keyFile, are already set when this body runs.
    MapSelectorPlayTest() {
        ob::ComponentRegistry::Reset();
        ob::Render::RegisterComponents();
        ob::Physics::RegisterComponents();
        ob::Prefs::Reset();
        MapBundleKey::Reset();
        MapSelectorManager::ResetPlayState();
        GameState::InitializeApplication();
        GameState::SetSettings({});
        GameState::Settings().Language = "EN";
        auto fake = std::make_unique<FakePlatform>();
        // Taken before ownership moves to Install, so that tests can still change the phone's
        // memory and platform while the engine runs.
        platform = fake.get();
        ob::DevicePlatform::Install(std::move(fake));
        ob::EngineOptions options;
        options.cacheDir = cache.Path();
        engine = std::make_unique<ob::Engine>(options);
        MapDownloadCache::SetPersistentRoot(data.Path());
        // The key file is two lines of hex, the key and then the IV, with 32 digits each for their
        // 16 bytes.
        WriteFile(keyFile, ToBytes(ob::Crypto::ToHex(TestKey) + "\n" + ob::Crypto::ToHex(TestIv) + "\n"));
        MapBundleKey::SetKeyFile(keyFile);
        // Installed, as a tile reads it when it starts.
        ob::Prefs::SetInt(MapKeys::Downloaded(values.IndividualId), 1);
        // The builder runs again whenever "menu" is loaded, which lets a test come back from a map
        // to a fresh screen.
        engine->Scenes().RegisterScene("menu", [this](ob::Scene&) { BuildScreen(); });
        engine->Scenes().LoadScene("menu");
        engine->Tick(0.02);
    }
    ~MapSelectorPlayTest() override {
        // The engine goes first, while the selector's static state, the data root and the platform
        // are still in place for whatever its scenes do as they are torn down. A test may have
        // reset it already, and then this does nothing.
        engine.reset();
        MapSelectorManager::ResetPlayState();
        MapBundleKey::Reset();
        MapDownloadCache::SetPersistentRoot({});
        ob::DevicePlatform::Install(nullptr);
        ob::TaskPool::Reset();
        ob::Prefs::Reset();
        GameState::SetSettings({});
        ob::ComponentRegistry::Reset();
    }

    // Overwrites selector and tile with those of the new screen, so pointers copied from an
    // earlier one must not be used afterwards. The tile receives the fixture's current values,
    // which is how a map set up before a reload is still there to play after it.
    void BuildScreen() {
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas();
        ob::Transform* at = canvas->GetTransform();
        ob::GameObject* holder = ob::GameObject::Create("MapScreen");
        holder->GetTransform()->SetParent(at, false);
        selector = holder->AddComponent<MapSelectorManager>();
        ob::Image* alert = ob::DefaultControls::CreateImage(at, "Alert");
        selector->MainUi.panelAlert = alert->GetGameObject();
        selector->alertallUi.Desctiption = ob::DefaultControls::CreateText(alert->GetTransform(), "");
        selector->alertallUi.PositiveButton = ob::DefaultControls::CreateButton(alert->GetTransform(), "", "Positive");
        selector->alertallUi.NegativeButton = ob::DefaultControls::CreateButton(alert->GetTransform(), "", "Negative");
        // Hidden from the start, since AlertShown reads this panel's active flag and would
        // otherwise report a message before Play is pressed.
        alert->GetGameObject()->SetActive(false);
        ob::Image* panelBar = ob::DefaultControls::CreateImage(at, "LoadingBar");
        selector->DescriptionAllUi.LoadingProgress = panelBar;
        selector->DescriptionAllUi.TextProgressLoading = ob::DefaultControls::CreateText(at, "");
        ob::GameObject* tileObject = ob::GameObject::Create("Tile");
        tileObject->GetTransform()->SetParent(at, false);
        tile = tileObject->AddComponent<DataMapUi>();
        tile->mapselector = selector;
        tile->uiMap.TextPercent = ob::DefaultControls::CreateText(at, "");
        tile->uiMap.progression = ob::DefaultControls::CreateImage(at, "TileBar");
        tile->values = values;
        // The state a failed load has to return to, which the error tests check.
        tile->stateMap = State::Downloaded;
        // Selected here because the tests press Play without picking a tile first.
        selector->nowselected = tile;
    }

    fs::path MapFolder() const { return data / "Maps" / values.IndividualId; }

    // A map of its own scene name, plain or encrypted with `key`.
    void InstallMap(const std::string& sceneName, bool protect, const ob::Crypto::AesKey& key = TestKey) {
        // Set on the fixture's values and, further down, copied to the live tile: the first serves
        // the next menu that is built, the second the one on screen now.
        values.UseProtect = protect;
        const std::vector<uint8_t> resource = ob::test::SmallResource();
        const std::vector<uint8_t> scene = ToBytes(MapScene(sceneName).dump());
        WriteFile(MapFolder() / "Resource", protect ? Encrypt(resource, key) : resource);
        WriteFile(MapFolder() / "Scene", protect ? Encrypt(scene, key) : scene);
        // The size before encryption, because the decoding cap is compared with the plaintext and
        // not with the longer padded file.
        resourceBytes = resource.size();
        if (tile != nullptr) {
            tile->values = values;
        }
    }

    // Tests the condition before each tick, so one that already holds costs no frame. The limit is
    // real time rather than a number of frames, because decryption takes real time while each tick
    // advances the engine by a fixed 0.02 s. The condition is evaluated once more for the result,
    // so it must stay true once met and tolerate an extra call.
    template <typename Done> bool TickUntil(Done done, double seconds = 20.0) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            engine->Tick(0.02);
        }
        return done();
    }
    // Answers false when a test has cleared selector after the screen went away. AlertText has no
    // such guard and needs a live screen.
    bool AlertShown() const {
        return selector != nullptr && selector->MainUi.panelAlert != nullptr &&
               selector->MainUi.panelAlert->ActiveSelf();
    }
    std::string AlertText() const { return selector->alertallUi.Desctiption->GetText(); }
    bool SceneActive(const std::string& name) const {
        return engine->Scenes().GetActiveScene() != nullptr && engine->Scenes().GetActiveScene()->GetName() == name;
    }
    fs::path Decoded() const { return cache / "DecodedMaps"; }

    // Both folders are declared before keyFile, whose path is built from cache, and before engine,
    // so they are also destroyed after it.
    ob::test::TempDir data;
    ob::test::TempDir cache;
    fs::path keyFile = cache / "keys" / "map-key";
    DataMapUi::valuesThisMap values = [] {
        DataMapUi::valuesThisMap made;
        made.IndividualId = "testmap";
        return made;
    }();
    std::unique_ptr<ob::Engine> engine;
    // Not owned: the installed platform is the owner, and the scene owns the selector and tile
    // below. Those two dangle once the menu is left, so tests clear them before waiting for a new
    // menu.
    FakePlatform* platform = nullptr;
    MapSelectorManager* selector = nullptr;
    DataMapUi* tile = nullptr;
    size_t resourceBytes = 0;
};

// A limit on the view distance depends on the memory. With 4000 MB, 350 passes while 400 warns and
// Yes lowers it to 350; with 3000 MB, 100 passes while 150 warns and Yes lowers it to 100. No map
// files are written, as the test looks no further than the start of loading.
TEST_F(MapSelectorPlayTest, HeavyMapsWarnOnceAndYesLowersTheViewDistance) {
    struct Case {
        int memoryMB;
        int viewDistance;
        bool alreadyWarned;
        bool warns;
        // The distance expected at the end of the case. Where no warning comes it equals
        // viewDistance, so the same check proves that nothing was changed.
        int afterYes;
    };
    const Case cases[] = {
        {4000, 350, false, false, 350}, {4000, 400, false, true, 350}, {3000, 150, false, true, 100},
        {3000, 100, false, false, 100}, {4000, 400, true, false, 400},
    };
    values.ForPowerfulPhone = true;
    tile->values = values;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.memoryMB << " MB, " << c.viewDistance << " m");
        // The case before ended with loading started. The flag has to be false again, or a case
        // that warns could not show that Play held the loading back.
        selector->NowMapLoading = false;
        selector->CloseAlert();
        platform->memoryMB = c.memoryMB;
        GameState::Settings().ViewDistance = c.viewDistance;
        ob::Prefs::SetInt(MapKeys::AlertPowerful(values.IndividualId), c.alreadyWarned ? 1 : 0);
        selector->PlayButton();
        EXPECT_EQ(AlertShown(), c.warns);
        EXPECT_EQ(selector->NowMapLoading, !c.warns);
        if (c.warns) {
            EXPECT_NE(AlertText().find("powerful phones"), std::string::npos);
            // Already stored while the message is still open, before the player has answered, so
            // either answer uses up the one warning.
            EXPECT_EQ(ob::Prefs::GetInt(MapKeys::AlertPowerful(values.IndividualId)), 1);
            selector->alertallUi.PositiveButton->onClick.Emit();
            EXPECT_FALSE(AlertShown());
            EXPECT_TRUE(selector->NowMapLoading);
            // Yes writes the lower distance to the preferences as well as to the live settings
            // checked below.
            EXPECT_EQ(ob::Prefs::GetInt(MapSelectorManager::ViewDistanceKey), c.afterYes);
        }
        EXPECT_EQ(GameState::Settings().ViewDistance, c.afterYes);
        // Ends the loading that was just started. No tick runs inside this loop, so it never gets
        // as far as reporting the absent files.
        selector->StopAllRoutines();
    }
    // No: the map starts as it is.
    selector->NowMapLoading = false;
    platform->memoryMB = 4000;
    GameState::Settings().ViewDistance = 600;
    ob::Prefs::SetInt(MapKeys::AlertPowerful(values.IndividualId), 0);
    selector->PlayButton();
    ASSERT_TRUE(AlertShown());
    // No also closes the message and starts the map, but leaves the distance at 600.
    selector->alertallUi.NegativeButton->onClick.Emit();
    EXPECT_FALSE(AlertShown());
    EXPECT_TRUE(selector->NowMapLoading);
    EXPECT_EQ(GameState::Settings().ViewDistance, 600);
}

TEST_F(MapSelectorPlayTest, MissingFolderOrFilesSayWhichAndLoadNothing) {
    struct Case {
        const char* missing;
        const char* text;
    };
    for (const Case& c : {Case{"folder", "The folder with the map was not found"},
                          Case{"Resource", "Resources not found. Delete and download the map again"},
                          Case{"Scene", "Scene not found. Delete and download the map again"}}) {
        SCOPED_TRACE(c.missing);
        // Writes both files again, so each case lacks just the part it names and not what the
        // previous case removed.
        InstallMap("Roads", false);
        fs::remove_all(std::string(c.missing) == "folder" ? MapFolder() : MapFolder() / c.missing);
        selector->PlayButton();
        // The tile changes state inside PlayButton itself, before any tick. The absent files are
        // reported later, while the engine ticks, and the tile then returns to Downloaded.
        EXPECT_EQ(tile->stateMap, State::LoadingScene);
        ASSERT_TRUE(TickUntil([&] { return AlertShown(); }));
        EXPECT_NE(AlertText().find(c.text), std::string::npos) << AlertText();
        EXPECT_FALSE(selector->NowMapLoading);
        EXPECT_EQ(tile->stateMap, State::Downloaded);
        EXPECT_TRUE(ob::ContentBundle::GetAllLoadedAssetBundles().empty());
        selector->CloseAlert();
    }
}

// The code in the message tells which step failed. A Resource that cannot be decrypted gives #15
// and one that decrypts or is plain but does not load gives #2, while a Scene that fails in either
// way gives #14. After each case no bundle may stay loaded and no decrypted file may remain, even
// when the Resource had loaded before the Scene failed.
TEST_F(MapSelectorPlayTest, BadBundlesShowTheirCodeAndLeaveNoDecryptedCopy) {
    ob::Crypto::AesKey otherKey = TestKey;
    otherKey[0] ^= 1;
    const std::vector<uint8_t> resource = ob::test::SmallResource();
    const std::vector<uint8_t> truncated(resource.begin(), resource.begin() + 100);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string text;
    };
    const Case cases[] = {
        {"no key file",
         [&] {
             InstallMap("Roads", true);
             fs::remove(keyFile);
             MapBundleKey::SetKeyFile(keyFile);
         },
         "#15"},
        {"wrong key", [&] { InstallMap("Roads", true, otherKey); }, "#15"},
        {"plaintext one byte over the cap",
         [&] {
             InstallMap("Roads", true);
             // The cap is inclusive, so one byte below the plaintext's size is the largest value
             // that still refuses it.
             selector->maxDecodedBytes = resourceBytes - 1;
         },
         "#15"},
        {"truncated Resource",
         [&] {
             InstallMap("Roads", false);
             WriteFile(MapFolder() / "Resource", truncated);
         },
         "#2"},
        {"Scene where the Resource belongs",
         [&] {
             InstallMap("Roads", false);
             // A well-formed file of the wrong kind, as opposed to the damaged one in the case
             // above.
             fs::copy_file(MapFolder() / "Scene", MapFolder() / "Resource", fs::copy_options::overwrite_existing);
         },
         "#2"},
        {"corrupt Scene",
         [&] {
             InstallMap("Roads", false);
             WriteFile(MapFolder() / "Scene", ToBytes("{\"format\":"));
         },
         "#14"},
        {"scene named like the menu", [&] { InstallMap("menu", false); }, "#14"},
        {"protected Scene under another key",
         [&] {
             InstallMap("Roads", true);
             // The Resource keeps the right key and decrypts, so the failure comes from the Scene
             // and shows #14 where the same fault in the Resource shows #15.
             WriteFile(MapFolder() / "Scene", Encrypt(ToBytes(MapScene("Roads").dump()), otherKey));
         },
         "#14"},
        {"no scene in the Scene",
         [&] {
             InstallMap("Roads", false);
             json scene = MapScene("Roads");
             // The file stays valid JSON but names no scene, which is answered with a plain
             // sentence instead of a code.
             scene.erase("scenes");
             WriteFile(MapFolder() / "Scene", ToBytes(scene.dump()));
         },
         "Scenes not found in the map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ob::test::LogCapture log;
        c.arrange();
        selector->PlayButton();
        ASSERT_TRUE(TickUntil([&] { return AlertShown(); }));
        EXPECT_NE(AlertText().find(c.text), std::string::npos) << AlertText();
        EXPECT_EQ(tile->stateMap, State::Downloaded);
        EXPECT_FALSE(selector->NowMapLoading);
        // The error's clean-up lets go of the Resource that did load.
        ASSERT_TRUE(TickUntil([&] { return !ob::Routines::IsRunning(selector->bundleCleanup); }));
        EXPECT_TRUE(MapSelectorManager::ownedBundles.empty());
        EXPECT_TRUE(ob::ContentBundle::GetAllLoadedAssetBundles().empty());
        EXPECT_EQ(FilesIn(Decoded()), 0u);
        EXPECT_TRUE(engine->Scenes().HasScene("menu"));
        EXPECT_FALSE(engine->Scenes().HasScene("Roads"));
        // Never the key in the log.
        for (const auto& line : log.Lines()) {
            EXPECT_EQ(line.message.find(ob::Crypto::ToHex(TestKey)), std::string::npos) << line.message;
        }
        selector->CloseAlert();
        // Undoes what a case may have changed, the cap here and the key file below. The map's
        // files need no repair, as each case installs them again.
        selector->maxDecodedBytes = MapSelectorManager::MaxDecodedBytes;
        WriteFile(keyFile, ToBytes(ob::Crypto::ToHex(TestKey) + "\n" + ob::Crypto::ToHex(TestIv) + "\n"));
    }
}

TEST_F(MapSelectorPlayTest, AProtectedMapPlaysKeepsItsBundlesAndTheMenuReleasesThem) {
    InstallMap("Roads", true);
    // The cap is inclusive: a plaintext of exactly that size loads.
    selector->maxDecodedBytes = resourceBytes;
    selector->PlayButton();
    // A second press while the map is loading must not start a second load. The count of two owned
    // bundles further down would show it.
    selector->PlayButton();
    EXPECT_EQ(tile->uiMap.TextPercent->GetText(), "0%");
    std::vector<float> shown;
    // The tile goes with the menu when the map's scene activates.
    const ob::Ref<DataMapUi> shownTile(tile);
    // Records the bar's fill on each pass. The first pass comes before any tick, with the tile
    // still alive, so shown cannot be empty when its last value is read.
    ASSERT_TRUE(TickUntil([&] {
        if (const DataMapUi* t = shownTile.Get(); t != nullptr && t->uiMap.progression != nullptr) {
            shown.push_back(t->uiMap.progression->GetFillAmount());
        }
        return SceneActive("Roads");
    }));
    // Cleared so that the wait for the menu below can tell from a non-null selector that
    // BuildScreen has run again.
    selector = nullptr;
    tile = nullptr;
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GE(shown.back(), 0.99f);
    EXPECT_NE(ob::GameObject::Find("road"), nullptr);
    // Kept while the map plays: both bundles, once each, with their owner-only decrypted copies.
    ASSERT_EQ(MapSelectorManager::ownedBundles.size(), 2u);
    std::vector<std::shared_ptr<ob::ContentBundle>> bundles;
    for (const MapSelectorManager::OwnedBundle& owned : MapSelectorManager::ownedBundles) {
        EXPECT_TRUE(owned.bundle->IsLoaded());
        ASSERT_TRUE(fs::is_regular_file(owned.decodedCopy));
        EXPECT_EQ(owned.decodedCopy.parent_path(), Decoded());
        EXPECT_EQ(fs::status(owned.decodedCopy).permissions() & (fs::perms::group_all | fs::perms::others_all),
                  fs::perms::none);
        // Shared ownership keeps the bundle objects alive after the selector drops them, so that
        // they can still be asked whether they were unloaded.
        bundles.push_back(owned.bundle);
    }
    EXPECT_EQ(FilesIn(Decoded()), 2u);

    // Back in the menu the new screen releases them: unloaded, nothing made from them alive,
    // both copies gone, the map's scene no longer registered.
    engine->Scenes().LoadScene("menu");
    // The new menu releases the bundles in a routine, so an active menu alone does not mean that
    // the release is complete.
    ASSERT_TRUE(TickUntil([&] {
        return SceneActive("menu") && selector != nullptr && !ob::Routines::IsRunning(selector->bundleCleanup);
    }));
    EXPECT_TRUE(MapSelectorManager::ownedBundles.empty());
    for (const auto& bundle : bundles) {
        EXPECT_FALSE(bundle->IsLoaded());
        EXPECT_EQ(bundle->LiveAssetCount(), 0u);
    }
    EXPECT_EQ(FilesIn(Decoded()), 0u);
    EXPECT_FALSE(engine->Scenes().HasScene("Roads"));

    // Played again, then the game quits during play: everything goes at once.
    selector->PlayButton();
    ASSERT_TRUE(TickUntil([&] { return SceneActive("Roads"); }));
    ASSERT_EQ(MapSelectorManager::ownedBundles.size(), 2u);
    // Holding the mesh shows that unloading empties its data even while someone else still shares
    // it.
    std::shared_ptr<ob::Mesh> drawn = MapSelectorManager::ownedBundles.front().bundle->Resources()->FindMesh("block");
    // No tick follows, so the release has to happen during the engine's destruction and cannot be
    // left to a routine.
    engine.reset();
    EXPECT_TRUE(MapSelectorManager::ownedBundles.empty());
    EXPECT_EQ(FilesIn(Decoded()), 0u);
    EXPECT_TRUE(drawn->vertices.empty());
}

TEST_F(MapSelectorPlayTest, LeavingTheScreenMidDecryptionDeletesTheCopy) {
    // Large enough that the decryption is still running a frame after it started, most times.
    std::vector<uint8_t> big = ob::test::SmallResource();
    // 48 MiB, that is 50,331,648 bytes: a valid Resource followed by zeros.
    big.resize(48u << 20, 0);
    values.UseProtect = true;
    WriteFile(MapFolder() / "Resource", Encrypt(big));
    WriteFile(MapFolder() / "Scene", Encrypt(ToBytes(MapScene("Roads").dump())));
    tile->values = values;
    selector->PlayButton();
    // The alert is part of the condition so that a load that fails early ends the wait at once
    // rather than after the full 20 seconds.
    ASSERT_TRUE(TickUntil([&] { return !selector->preparingFiles.empty() || AlertShown(); }));
    // Destroys the selector at once, with its work still under way. The copy must disappear
    // although the screen that asked for it is gone.
    ob::DestroyImmediate(selector->GetGameObject());
    selector = nullptr;
    // Waits for the dispatcher's queue as well, so that a late callback to the main thread has run
    // before the test checks that it registered nothing.
    ASSERT_TRUE(TickUntil([&] { return FilesIn(Decoded()) == 0 && ob::MainThreadDispatcher::PendingCount() == 0; }));
    EXPECT_TRUE(MapSelectorManager::ownedBundles.empty());
    EXPECT_TRUE(ob::ContentBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(MapSelectorPlayTest, DecryptionRoundTripsAndFailsCleanly) {
    const fs::path plainFile = cache / "plain";
    // 196,625 bytes, one more than a multiple of 16, so the last cipher block is only partly
    // filled and the padding must be removed exactly to get the same size back.
    std::vector<uint8_t> plain(3 * 65536 + 17);
    for (size_t i = 0; i < plain.size(); ++i) {
        // The cast keeps the low byte: for i = 9, 279 becomes 23. The values repeat only every 256
        // bytes, so blocks swapped or dropped nearby would show up in the comparison.
        plain[i] = static_cast<uint8_t>(i * 31);
    }
    WriteFile(cache / "sealed", Encrypt(plain));
    ob::Crypto::AesKey otherKey = TestKey;
    otherKey[3] ^= 4;
    std::stop_source stopped;
    // Requested before the decryption begins, so the cancelled case does not depend on timing. The
    // other cases pass an empty token, which can never be stopped.
    stopped.request_stop();
    struct Case {
        const char* name;
        ob::Crypto::AesKey key;
        std::uint64_t cap;
        std::stop_token stop;
        std::string error; // empty: decrypts
    };
    const Case cases[] = {
        {"exactly the cap", TestKey, plain.size(), {}, ""},
        {"one byte over", TestKey, plain.size() - 1, {}, std::string(MapSelectorManager::TooLargeText)},
        {"wrong key", otherKey, MapSelectorManager::MaxDecodedBytes, {}, "not a valid AES-128-CBC stream"},
        {"cancelled", TestKey, MapSelectorManager::MaxDecodedBytes, stopped.get_token(), "Cancelled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share this path. It has to be free again after each one, since decoding
        // refuses a file that already exists.
        const fs::path out = cache / "out";
        const std::string error = MapSelectorManager::DecodeToFile(cache / "sealed", out, c.key, TestIv, c.stop, c.cap);
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            std::ifstream in(out, std::ios::binary);
            // The extra parentheses around the first iterator keep this from being parsed as a
            // function declaration.
            std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(back, plain);
            // A second decryption never writes through the existing copy.
            EXPECT_NE(MapSelectorManager::DecodeToFile(cache / "sealed", out, c.key, TestIv, {}, c.cap), "");
            EXPECT_EQ(fs::file_size(out), plain.size());
            fs::remove(out);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // A failed or cancelled decryption must not leave partial plaintext behind.
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

// A map built for the other mobile platform is refused with a message naming both platforms. The
// desktop, with both flags false, plays either build.
TEST_F(MapSelectorPlayTest, InstalledMapsOfTheOtherPlatformNameItAndTheDesktopPlaysBoth) {
    struct Case {
        bool android;
        bool ios;
        bool builtForIos;
        const char* text; // null: it plays
    };
    const Case cases[] = {
        {true, false, true, "created for iOS. The map cannot be loaded on Android."},
        {false, true, false, "created for Android. The map cannot be loaded on iOS."},
        {true, false, false, nullptr},
        {false, true, true, nullptr},
        {false, false, true, nullptr},
        {false, false, false, nullptr},
    };
    // A custom map is read from CustomMaps/ under its CustomMapPath, here "mine", and not from
    // Maps/ under its id.
    values.CustomMap = true;
    values.CustomMapPath = "mine";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.android << c.ios << c.builtForIos);
        platform->android = c.android;
        platform->ios = c.ios;
        values.isBuildForiOS = c.builtForIos;
        const std::vector<uint8_t> resource = ob::test::SmallResource();
        WriteFile(data / "CustomMaps" / "mine" / "Resource", resource);
        WriteFile(data / "CustomMaps" / "mine" / "Scene", ToBytes(MapScene("Mine").dump()));
        // The tile took its copy of values when the menu was built, so the changed platform flag
        // has to be copied over by hand.
        tile->values = values;
        EXPECT_EQ(MapSelectorManager::IsWrongPlatformMap(*tile), c.text != nullptr);
        selector->PlayButton();
        if (c.text != nullptr) {
            ASSERT_TRUE(TickUntil([&] { return AlertShown(); }));
            EXPECT_NE(AlertText().find(c.text), std::string::npos) << AlertText();
            selector->CloseAlert();
            // The menu was never left, so the next case goes on with the same selector and tile.
            continue;
        }
        ASSERT_TRUE(TickUntil([&] { return SceneActive("Mine"); }));
        engine->Scenes().LoadScene("menu");
        // The next case uses the selector and tile of this new menu, and the release of the played
        // map must be over before its scene is expected to be gone.
        ASSERT_TRUE(TickUntil([&] {
            return SceneActive("menu") && selector != nullptr && !ob::Routines::IsRunning(selector->bundleCleanup);
        }));
        EXPECT_FALSE(engine->Scenes().HasScene("Mine"));
    }
}

TEST_F(MapSelectorPlayTest, TheMenuRestoresInterruptedUpdatesAndWipesOldCopiesOncePerProcess) {
    WriteFile(Decoded() / "0123456789abcdef0123456789abcdef", {1, 2, 3});
    fs::create_directories(data / "Maps" / "a.previous");
    fs::create_directories(data / "Maps" / "b.previous");
    fs::create_directories(data / "Maps" / "b");
    // The fixture's own menu has already used the once-per-process pass. Resetting the state makes
    // the next menu act as the first one of a new process.
    MapSelectorManager::ResetPlayState();
    engine->Scenes().LoadScene("menu");
    ASSERT_TRUE(TickUntil([&] { return SceneActive("menu") && selector != nullptr; }));
    engine->Tick(0.02);
    EXPECT_EQ(FilesIn(Decoded()), 0u);
    // "a" existed only as "a.previous", as after an update that was cut short, so the old folder
    // gets its name back.
    EXPECT_TRUE(fs::is_directory(data / "Maps" / "a"));
    EXPECT_FALSE(fs::exists(data / "Maps" / "a.previous"));
    // Both the map and its ".previous" copy: both stay as they are.
    EXPECT_TRUE(fs::is_directory(data / "Maps" / "b"));
    EXPECT_TRUE(fs::is_directory(data / "Maps" / "b.previous"));
    // A later menu in the same process leaves the folder alone: a copy there may be in use.
    WriteFile(Decoded() / "fedcba9876543210fedcba9876543210", {4});
    engine->Scenes().LoadScene("menu");
    // Gives the new menu time to start. Counting straight away could pass before it had any chance
    // to wipe the folder.
    engine->Tick(0.02);
    engine->Tick(0.02);
    EXPECT_EQ(FilesIn(Decoded()), 1u);
}

} // namespace
