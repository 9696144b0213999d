/*
 * Drives the map list screen against a running development server: the version check, the
 * catalogue, the previews and the tiles made from them. A test writes the server's files into one
 * temporary folder, opens the screen and ticks an engine on a manual clock until the loader's
 * routines end, then reads tiles, status texts, stored keys and cached files. Endpoints, requests,
 * preferences and settings are shared by the whole process, so the fixture resets them around each
 * test. Tests that open the screen again first leave it through its back handler and let the
 * routines end. The last tests put the screen into the game's menu and press its buttons with
 * injected pointer input.
 */
#include "maps/MapLoaderManager.h"

#include "core/BootScenes.h"
#include "core/GameState.h"
#include "core/PlaceholderMenu.h"
#include "core/WebRequestModule.h"
#include "core/WebRequestPolicy.h"
#include "maps/DataMapUi.h"
#include "maps/MapKeys.h"
#include "maps/MapScreen.h"
#include "maps/MapSelectorManager.h"
#include "maps/MapStorage.h"
#include "mapserver/MapServer.h"
#include "platform/core/BuildInfo.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/DevicePlatform.h"
#include "platform/input/Input.h"
#include "platform/net/HttpClient.h"
#include "platform/render/Texture2D.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/EventData.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Sprite.h"
#include "platform/ui/Text.h"
#include "platform/ui/UISystem.h"
#include "services/InternetChecker.h"
#include "services/ServiceEndpoints.h"
#include "services/VersionCheck.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A device whose reachability the test sets.
class Reachability : public ob::DevicePlatform {
public:
    explicit Reachability(bool reachable) : reachable(reachable) {}
    bool IsNetworkReachable() override { return reachable; }

private:
    bool reachable;
};

// Makes the parent folders and replaces an existing file, so a case can overwrite what the case
// before it left. Binary mode keeps image bytes unchanged.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Returns the encoded image as a string, so it can be passed to WriteText like any other body. The
// same arguments have to give the same bytes: the cache test compares the file on disk with a
// second call.
std::string Png(int w, int h, std::uint8_t red) {
    ob::Texture2D texture(w, h);
    texture.Fill(red, 90, 40, 255);
    const std::vector<std::uint8_t> bytes = texture.EncodeToPNG();
    return std::string(bytes.begin(), bytes.end());
}

// Has the length and digits of a SHA-256 in hexadecimal. No test here writes the bundles it is
// listed for, so it does not have to match a file.
const std::string Hash(64, 'a');

// The map list on a menu canvas, a development map server over a temporary root, and the game's
// data folder in another; an engine on a manual clock.
class MapListTest : public ::testing::Test {
protected:
    MapListTest() {
        // The resets come before the module, the server and the loader are made, so that these
        // start without requests, endpoints or preferences from an earlier test.
        ob::HttpClient::Reset();
        WebRequestPolicy::Reset();
        InternetChecker::Reset();
        ServiceEndpoints::Reset();
        ob::Prefs::Reset();
        GameState::InitializeApplication();
        GameState::SetSettings({});
        // The tests compare English texts unless they switch the language themselves.
        GameState::Settings().Language = "EN";
        engine.AddModule(std::make_unique<WebRequestModule>());
        ob::mapserver::MapServerOptions options;
        options.root = root.Path();
        server = std::make_unique<ob::mapserver::MapServer>(options);
        EXPECT_EQ(server->Start(), "");
        // Comes after Start, so the endpoints are pointed at a server that is already running.
        ServiceEndpoints::UseServerRoot(server->BaseUrl());
        // Lists the running build as stable, so the version check passes by default and a test
        // about a later step does not have to write a list. An empty list has to be spelled
        // json::array(), because empty braces do not make an array.
        WriteVersions(
            {{"Android",
              {{"StableVersions", {std::string(ob::BuildInfo::Version())}}, {"TestingVersions", json::array()}}}});
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas();
        loader = MapScreen::Build(*canvas->GetTransform());
        // Has to be set before the screen is opened, so that previews and installed maps are
        // looked for in the temporary folder.
        loader->persistentDataPath = data.Path();
    }
    ~MapListTest() override {
        server->Stop();
        InternetChecker::Reset();
        ServiceEndpoints::Reset();
        WebRequestPolicy::Reset();
        ob::HttpClient::Reset();
        // Removes the reachability that a test may have installed, so an offline device does not
        // carry over into the next test.
        ob::DevicePlatform::Install(nullptr);
        ob::Prefs::Reset();
        GameState::SetSettings({});
    }

    void WriteVersions(const json& list) { WriteText(root / "OblimarVersions.json", list.dump()); }
    void WriteCatalogue(const json& catalogue) { WriteText(root / "mapsbackend/mapsStr.json", catalogue.dump()); }
    void WritePreview(const std::string& name, std::uint8_t red = 200) {
        WriteText(root / "previews" / name, Png(32, 18, red));
    }

    // A version object for map `id`, its preview at previews/<id>.png.
    json Version(const std::string& id, const std::string& mapVersion = "1.0") const {
        // A complete version with absolute addresses on the test server. Tests change or erase one
        // field of it, so that the outcome can be put down to that field.
        return {{"NameMapRu", "Карта " + id},
                {"NameMapEn", "Map " + id},
                {"IndividualId", id},
                {"WeightMegabites", "12"},
                {"UrlScreens", server->Url("previews/" + id + ".png")},
                {"UrlAssetsAndroid", server->Url("maps/" + id + "/Resource")},
                {"UrlSceneAndroid", server->Url("maps/" + id + "/Scene")},
                {"Sha256AssetsAndroid", Hash},
                {"Sha256SceneAndroid", Hash},
                {"TrafficSupport", true},
                {"MapVersion", mapVersion}};
    }
    static json Element(json version, int downloads = 0) {
        // The shape of one catalogue entry: a download count beside a list of versions, here with
        // a single one.
        return {{"Downloads", downloads}, {"versions", json::array({std::move(version)})}};
    }

    // The loader's routines ended (or `done` holds); false after 30 s of wall time. While a request is
    // out frames take no time; otherwise each frame moves the real-time clock by `dt`.
    bool Settle(const std::function<bool()>& done = nullptr, double dt = 0.25) {
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto finished = [&] {
            if (done) {
                return done();
            }
            return !ob::Routines::IsRunning(loader->gateRoutine) && !ob::Routines::IsRunning(loader->loadRoutine);
        };
        // One frame before the first check, so that a press or a Back made just before takes
        // effect.
        engine.Tick(0.0);
        while (!finished()) {
            if (std::chrono::steady_clock::now() > stopAt) {
                return false;
            }
            // The clock stands still while a request is out, so a slow machine does not use up
            // waits that the loader counts on it. With no request out, a retry wait of 6 s passes
            // in 24 frames of 0.25 s.
            const bool busy = WebRequestPolicy::RegisteredCount(loader) > 0;
            engine.Tick(busy ? 0.0 : dt);
            if (busy) {
                // Waits briefly for the network instead of spinning through empty frames.
                ob::HttpClient::Instance().WaitForActivity(0.005);
            }
        }
        engine.Tick(0.0); // tiles start; cleared ones go
        return true;
    }

    // True means that the routines ended, not that the list loaded. A failure shown on the screen
    // also counts as an end, so tests look at `error` and the status text themselves.
    bool Open() {
        loader->PressButtonMaps();
        return Settle();
    }

    // Gives the tiles in the order of the content's children, which is the order the tests
    // compare. Tiles already marked for destruction can still be children until a later frame and
    // are left out.
    std::vector<DataMapUi*> Tiles() const {
        std::vector<DataMapUi*> tiles;
        for (ob::Transform* child : loader->MainUi.Content->Children()) {
            if (auto* tile = child->GetGameObject()->GetComponent<DataMapUi>();
                tile != nullptr && !child->GetGameObject()->IsDestroyRequested()) {
                tiles.push_back(tile);
            }
        }
        return tiles;
    }
    std::vector<std::string> TileIds() const {
        std::vector<std::string> ids;
        for (DataMapUi* tile : Tiles()) {
            ids.push_back(tile->values.IndividualId);
        }
        return ids;
    }
    bool RefreshShown() const { return loader->DataLoadUi.RefreshButton->GetGameObject()->ActiveSelf(); }

    ob::Engine engine;
    ob::test::TempDir root;
    ob::test::TempDir data;
    std::unique_ptr<ob::mapserver::MapServer> server;
    // The helpers act through this pointer, so a test that uses another loader has to point it
    // there before it calls Settle or Tiles.
    MapLoaderManager* loader = nullptr;
};

TEST_F(MapListTest, VersionGateOutcomes) {
    const std::string game(ob::BuildInfo::Version());
    struct Case {
        const char* name;
        std::string list; // empty: no list on the server (404)
        bool online;
        std::string status; // the start of the status text; empty: the list loads
    };
    // Two cases refuse a list although it names the running version: in one it stands under
    // another platform, in the other TestingVersions is a string and not an array. Being listed as
    // testing is enough to load the list.
    const Case cases[] = {
        {"listed as stable", json{{"Android", {{"StableVersions", {game}}, {"TestingVersions", json::array()}}}}.dump(),
         true, ""},
        {"listed only as testing",
         json{{"Android", {{"StableVersions", {"0.0.1"}}, {"TestingVersions", {game}}}}}.dump(), true, ""},
        {"not listed", json{{"Android", {{"StableVersions", {"0.0.1"}}, {"TestingVersions", json::array()}}}}.dump(),
         true, std::string(MapLoaderManager::OldGameEn)},
        {"other platform only", json{{"iOS", {{"StableVersions", {game}}, {"TestingVersions", {game}}}}}.dump(), true,
         std::string(MapLoaderManager::BadVersionListEn)},
        {"testing not an array", json{{"Android", {{"StableVersions", {game}}, {"TestingVersions", game}}}}.dump(),
         true, std::string(MapLoaderManager::BadVersionListEn)},
        {"not JSON", "<html>", true, std::string(MapLoaderManager::BadVersionResponseEn)},
        {"a JSON text, not an object", "\"1.0\"", true, std::string(MapLoaderManager::BadVersionResponseEn)},
        {"request failed, online", "", true, "Error: ProtocolError, HTTP 404"},
        {"request failed, offline", "", false, std::string(MapLoaderManager::NoInternetEn)},
    };
    // The catalogue and its preview stay valid through all the cases, so the outcome depends on
    // the version list and the reachability.
    WritePreview("m.png");
    WriteCatalogue({{"maps", json::array({Element(Version("m"))})}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list of the case before would still be there, so it goes first.
        fs::remove(root / "OblimarVersions.json");
        if (!c.list.empty()) {
            WriteText(root / "OblimarVersions.json", c.list);
        } else {
            // The server makes a list up when the root has none: point the gate at a missing file.
            VersionCheck::linkVersions = server->Url("missing/OblimarVersions.json");
        }
        ob::DevicePlatform::Install(std::make_unique<Reachability>(c.online));
        // Makes the checker start over with the device that was just installed, instead of going
        // on from the case before.
        InternetChecker::Reset();
        ASSERT_TRUE(Open());
        if (c.status.empty()) {
            EXPECT_EQ(TileIds(), std::vector<std::string>{"m"});
            EXPECT_FALSE(loader->error);
        } else {
            // Searching backwards from position 0 can match only at the start, so this compares
            // the beginning of the status and allows more text after it.
            EXPECT_EQ(loader->StatusText().rfind(c.status, 0), 0u) << loader->StatusText();
            EXPECT_TRUE(loader->error);
            EXPECT_TRUE(RefreshShown());
            EXPECT_TRUE(Tiles().empty());
        }
        loader->BackButtonFromLoadData();
        Settle();
        // A failing case may have moved linkVersions to a missing path; this points the addresses
        // back at the server's root for the next one.
        ServiceEndpoints::UseServerRoot(server->BaseUrl());
    }
}

TEST_F(MapListTest, CatalogueFieldsReachTheTilesInOrder) {
    // All seven previews exist on the server, including those of the three maps that must not be
    // listed. A missing tile is then due to the catalogue's fields and not to its picture.
    for (const char* id : {"a", "b", "c", "d", "new", "noandroid", "plain"}) {
        WritePreview(std::string(id) + ".png");
    }
    json a = Version("a");
    // With 5 downloads this map would come third when sorted, behind 1,234,567 and 999. The forced
    // index 0 puts it first.
    a["ForceIndex"] = 0;
    json tooNew = Version("new");
    // Far above the running version, so the map is left out while the others still load.
    tooNew["MinimalVersionGame"] = "999.0";
    json noAndroid = Version("noandroid");
    noAndroid["IsSupportAndroid"] = false;
    json plain = Version("plain");
    plain.erase("Sha256SceneAndroid"); // a plain-http bundle without its hash
    json wrongDownloads = Element(Version("d"));
    // A count that is not a number does not drop the map: it is listed with 0 and so sorts last.
    wrongDownloads["Downloads"] = "many";
    // `maps` as an object: its values in order.
    WriteCatalogue({{"sortbydownloads", true},
                    {"maps",
                     {{"1", Element(a, 5)},
                      {"2", Element(Version("b"), 1234567)},
                      {"3", Element(Version("c"), 999)},
                      {"4", wrongDownloads},
                      {"5", Element(tooNew, 1)},
                      {"6", Element(noAndroid, 1)},
                      {"7", Element(plain, 1)}}}});
    ASSERT_TRUE(Open());
    EXPECT_FALSE(loader->error) << loader->StatusText();
    EXPECT_EQ(TileIds(), (std::vector<std::string>{"a", "b", "c", "d"}));
    const std::vector<DataMapUi*> tiles = Tiles();
    ASSERT_EQ(tiles.size(), 4u);
    // In the order of the tiles a, b, c, d. Thousands are separated by dots, so 1234567 reads
    // "1.234.567", and the unreadable count of d reads "0".
    const std::vector<std::string> counts = {"5", "1.234.567", "999", "0"};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i]->uiMap.TextDownloadCount->GetText(), counts[i]);
        EXPECT_EQ(tiles[i]->uiMap.TextWeight->GetText(), "12MB");
        EXPECT_EQ(tiles[i]->uiMap.TextNameMap->GetText(), "Map " + tiles[i]->values.IndividualId);
        EXPECT_EQ(tiles[i]->GetGameObject()->GetName(), "Map " + tiles[i]->values.IndividualId);
        ASSERT_NE(tiles[i]->values.SpriteMap, nullptr);
        EXPECT_EQ(tiles[i]->uiMap.Screen->GetSprite(), tiles[i]->values.SpriteMap);
        EXPECT_EQ(tiles[i]->uiMap.SupportTraffic->GetColor(), (ob::Color{1.0f, 1.0f, 1.0f, 1.0f}));
        EXPECT_EQ(tiles[i]->stateMap, DataMapUi::State::NotDownloaded);
        EXPECT_TRUE(tiles[i]->uiMap.GroupNotDownload->ActiveSelf());
        EXPECT_FALSE(tiles[i]->uiMap.GroupDownloaded->ActiveSelf());
    }
    // Seven previews were on the server but four maps are listed, so the maps left out did not get
    // a sprite.
    EXPECT_EQ(loader->previews->SpriteCount(), 4u);
    EXPECT_TRUE(loader->MainUi.TranslucentImage->ActiveSelf());
    // Each preview fetched once, then kept on disk under its address's hash.
    EXPECT_EQ(server->RequestCount("previews/a.png"), 1);
    EXPECT_TRUE(fs::exists(loader->PreviewPath(server->Url("previews/a.png"))));
    // Russian names when the settings say so.
    GameState::Settings().Language = "RU";
    // Applying the values again is enough to change the language; the catalogue is not loaded a
    // second time.
    tiles[0]->ApplyValues();
    EXPECT_EQ(tiles[0]->uiMap.TextNameMap->GetText(), "Карта a");
    EXPECT_EQ(tiles[0]->uiMap.TextWeight->GetText(), "12МБ");
}

TEST_F(MapListTest, WholeListFailuresShowTheirTextAndNoTiles) {
    WritePreview("m.png");
    json blank = Version("m");
    // Spaces alone have to count as a missing name.
    blank["NameMapRu"] = "  ";
    json ftp = Version("m");
    ftp["UrlSceneAndroid"] = "ftp://127.0.0.1/Scene";
    json badId = Version("m");
    // An id that climbs out of its folder if it is used in a path.
    badId["IndividualId"] = "../etc";
    json previous = Version("m");
    // The ending marks the folder of a map that was set aside during a swap, as the test of the
    // cut-short swap shows. An id that has it would be confused with such a folder.
    previous["IndividualId"] = "m.previous";
    json badPreview = Version("m");
    badPreview["UrlScreens"] = "previews/m.png";
    json tooNew = Version("m");
    // Valid in itself but left out for its version, so the list ends up empty and gets the text
    // for no maps instead of the one for bad data.
    tooNew["MinimalVersionGame"] = "999.0";
    struct Case {
        const char* name;
        std::string catalogue; // empty: none on the server
        std::string status;
    };
    // Each catalogue holds one entry at most, with one thing wrong in it, so the expected text
    // belongs to that fault alone. Where the text continues after a colon, the case also fixes the
    // reason that is shown.
    const Case cases[] = {
        {"not JSON", "{maps", std::string(MapLoaderManager::BadCatalogueEn)},
        {"no maps", json{{"sortbydownloads", true}}.dump(), std::string(MapLoaderManager::BadCatalogueEn)},
        {"maps of the wrong type", json{{"maps", "m"}}.dump(), std::string(MapLoaderManager::BadCatalogueEn)},
        {"an element without versions", json{{"maps", json::array({json{{"Downloads", 1}}})}}.dump(),
         std::string(MapLoaderManager::BadVersionDataEn)},
        {"a version that is not an object", json{{"maps", json::array({json{{"versions", {1}}}})}}.dump(),
         std::string(MapLoaderManager::BadVersionDataEn)},
        {"every map too new", json{{"maps", json::array({Element(tooNew)})}}.dump(),
         std::string(MapLoaderManager::NoMapsEn)},
        {"blank name", json{{"maps", json::array({Element(blank)})}}.dump(),
         std::string(MapLoaderManager::BadMetadataEn)},
        {"bundle not http", json{{"maps", json::array({Element(ftp)})}}.dump(),
         std::string(MapLoaderManager::BadMetadataEn)},
        {"invalid id", json{{"maps", json::array({Element(badId)})}}.dump(), "Map catalog failed: Invalid map ID."},
        {"id the restore would rename", json{{"maps", json::array({Element(previous)})}}.dump(),
         "Map catalog failed: Invalid map ID."},
        {"relative preview address", json{{"maps", json::array({Element(badPreview)})}}.dump(),
         "Map catalog failed: Invalid map preview URL."},
        {"catalogue missing", "", "Error: ProtocolError, HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root / "mapsbackend/mapsStr.json");
        if (!c.catalogue.empty()) {
            WriteText(root / "mapsbackend/mapsStr.json", c.catalogue);
        } else {
            // The server makes a catalogue up when the root has none: a root below it has none.
            ServiceEndpoints::UseServerRoot(server->Url("missing/"));
            // The version list has to stay reachable, or the version check would fail first and
            // the catalogue would not be asked for.
            VersionCheck::linkVersions = server->Url("OblimarVersions.json");
        }
        ASSERT_TRUE(Open());
        EXPECT_EQ(loader->StatusText().rfind(c.status, 0), 0u) << loader->StatusText();
        EXPECT_TRUE(loader->error);
        EXPECT_FALSE(loader->AllowInsert);
        EXPECT_TRUE(RefreshShown());
        EXPECT_TRUE(Tiles().empty());
        loader->BackButtonFromLoadData();
        Settle();
        ServiceEndpoints::UseServerRoot(server->BaseUrl());
    }
}

TEST_F(MapListTest, BackWhilePreviewsLoadEndsWithoutErrorOrTiles) {
    WritePreview("m.png");
    WriteCatalogue({{"maps", json::array({Element(Version("m"))})}});
    // Holds the answer back, so the loader stays at the preview step and Back arrives while the
    // request is still out.
    server->StallNextAnswer("previews/m.png", 0);
    loader->PressButtonMaps();
    ASSERT_TRUE(Settle([&] { return loader->StatusText().rfind("Loading map preview 1/1", 0) == 0; }));
    loader->BackButtonFromLoadData();
    // Released after Back, so an answer that still comes through meets a screen that is already
    // closed.
    server->ReleaseStalls();
    ASSERT_TRUE(Settle());
    // Runs ten more seconds of engine time, so work left over from the cancelled load would have a
    // chance to show up in the checks below.
    for (int i = 0; i < 20; ++i) {
        engine.Tick(0.5);
    }
    EXPECT_FALSE(loader->error);
    EXPECT_TRUE(Tiles().empty());
    EXPECT_TRUE(loader->mapsData.empty());
    EXPECT_FALSE(loader->MainUi.UiCam->ActiveSelf());
    EXPECT_FALSE(loader->MainUi.TranslucentImage->ActiveSelf());
    EXPECT_EQ(loader->previews->SpriteCount(), 0u);
}

TEST_F(MapListTest, DeadPreviewTakesThePlaceholderAfterFourTriesAndReopeningRetries) {
    // The preview is not written yet, so the requests for it fail until the file is added further
    // down.
    WriteCatalogue({{"maps", json::array({Element(Version("m"))})}});
    const double start = ob::Time::RealtimeSinceStartup();
    ASSERT_TRUE(Open());
    EXPECT_FALSE(loader->error) << loader->StatusText();
    EXPECT_EQ(server->RequestCount("previews/m.png"), MapLoaderManager::PreviewAttempts);
    // Waits of 2, 4 and 6 s between the four tries.
    EXPECT_GE(ob::Time::RealtimeSinceStartup() - start, 12.0);
    // The three waits add up to 12 s. The 4 s on top leave room for the rounding to whole frames;
    // time spent on requests does not count, because Settle stops the clock meanwhile.
    EXPECT_LT(ob::Time::RealtimeSinceStartup() - start, 16.0);
    ASSERT_EQ(Tiles().size(), 1u);
    EXPECT_EQ(Tiles()[0]->values.SpriteMap, loader->previews->Fallback());

    WritePreview("m.png");
    loader->BackButtonFromLoadData();
    Settle();
    ASSERT_TRUE(Open());
    // One request more than before: the earlier failure is not remembered, and the first new try
    // succeeds.
    EXPECT_EQ(server->RequestCount("previews/m.png"), MapLoaderManager::PreviewAttempts + 1);
    ASSERT_EQ(Tiles().size(), 1u);
    ASSERT_NE(Tiles()[0]->values.SpriteMap, nullptr);
    EXPECT_EQ(Tiles()[0]->values.SpriteMap->texture->GetWidth(), 32);
}

TEST_F(MapListTest, BadPreviewAnswersStoreNothingAndGetNoTexture) {
    std::string liar = Png(3000, 4, 10); // a header that says 16 x 16 over a body of 3000 x 4
    // A PNG keeps its width at byte 16 and its height at byte 20, four bytes each with the highest
    // first, so 0, 0, 0, 16 reads as 16. A check that trusts the header would let the 3000-pixel
    // body through.
    for (int at : {16, 20}) {
        liar[std::size_t(at)] = 0;
        liar[std::size_t(at) + 1] = 0;
        liar[std::size_t(at) + 2] = 0;
        liar[std::size_t(at) + 3] = 16;
    }
    struct Case {
        const char* name;
        std::string body;
    };
    // None of these bodies may fail the whole list: the map is still shown, with the fallback
    // picture. The second image is a single pixel wider than the limit.
    const Case cases[] = {
        {"a web page", "<html><body>Not found, but 200</body></html>"},
        {"a PNG above 2048 pixels", Png(2049, 4, 10)},
        {"a header that lies", liar},
        {"a GIF", std::string("GIF89a") + std::string(64, '\0')},
    };
    WriteCatalogue({{"maps", json::array({Element(Version("m"))})}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(root / "previews/m.png", c.body);
        ASSERT_TRUE(Open());
        ASSERT_EQ(Tiles().size(), 1u);
        EXPECT_EQ(Tiles()[0]->values.SpriteMap, loader->previews->Fallback());
        EXPECT_EQ(loader->previews->SpriteCount(), 0u);
        EXPECT_EQ(loader->previews->TextureCount(), 1u); // the fallback's own
        // A rejected body must not reach the disk cache, or a later opening would start from it.
        EXPECT_FALSE(fs::exists(loader->PreviewPath(server->Url("previews/m.png"))));
        loader->BackButtonFromLoadData();
        Settle();
    }
}

TEST_F(MapListTest, CorruptCachedPreviewIsFetchedAgainAndAGoodOneIsReadFromDisk) {
    WritePreview("m.png");
    WriteCatalogue({{"maps", json::array({Element(Version("m"))})}});
    // The loader itself derives the path from the address, so the bad file lies exactly where it
    // will look for this preview.
    const fs::path cached = loader->PreviewPath(server->Url("previews/m.png"));
    WriteText(cached, "not an image at all, but long enough");
    ASSERT_TRUE(Open());
    // One request shows that the bad file was dropped and the preview fetched again. The
    // comparison below shows that the good bytes took its place on disk.
    EXPECT_EQ(server->RequestCount("previews/m.png"), 1);
    std::ifstream in(cached, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, Png(32, 18, 200));

    loader->BackButtonFromLoadData();
    Settle();
    ASSERT_TRUE(Open());
    // Still one after the second opening, so this time the picture came from the disk.
    EXPECT_EQ(server->RequestCount("previews/m.png"), 1);
    ASSERT_EQ(Tiles().size(), 1u);
    EXPECT_NE(Tiles()[0]->values.SpriteMap, loader->previews->Fallback());
}

TEST_F(MapListTest, TilesStartInTheStateTheStoredKeysGive) {
    struct Case {
        const char* id;
        int downloaded;        // stored under the map's key; -1 none
        const char* stored;    // stored version; null none
        const char* catalogue; // catalogue version; "" none
        DataMapUi::State state;
        const char* storedAfter; // stored version afterwards; null none
    };
    // What the rows fix: a downloaded map without a stored version takes over the catalogue's,
    // 1.1. A stored 1.0 against 1.1 needs an update, and the stored value stays 1.0 until then. An
    // empty catalogue version asks for no update, and a download flag of 0 wins over a stored
    // version.
    const Case cases[] = {
        {"fresh", -1, nullptr, "1.1", DataMapUi::State::NotDownloaded, nullptr},
        {"first", 1, nullptr, "1.1", DataMapUi::State::Downloaded, "1.1"},
        {"older", 1, "1.0", "1.1", DataMapUi::State::NeedUpdate, "1.0"},
        {"same", 1, "1.0", "1.0", DataMapUi::State::Downloaded, "1.0"},
        {"unknown", 1, "1.0", "", DataMapUi::State::Downloaded, "1.0"},
        {"deleted", 0, "1.0", "1.1", DataMapUi::State::NotDownloaded, "1.0"},
        // Ids that read like settings or like another map's key touch only their own keys.
        {"Fire", -1, nullptr, "1.1", DataMapUi::State::NotDownloaded, nullptr},
        {"freshVersion", -1, nullptr, "1.1", DataMapUi::State::NotDownloaded, nullptr},
    };
    json maps = json::array();
    for (const Case& c : cases) {
        WritePreview(std::string(c.id) + ".png");
        // -1 leaves the key unset, which is a different case from a stored 0.
        if (c.downloaded >= 0) {
            ob::Prefs::SetInt(MapKeys::Downloaded(c.id), c.downloaded);
        }
        if (c.stored != nullptr) {
            ob::Prefs::SetString(MapKeys::Version(c.id), c.stored);
        }
        maps.push_back(Element(Version(c.id, c.catalogue)));
    }
    // A setting whose name is also the id of a map in the list. It must keep its value, so a map's
    // keys may not be its bare id.
    ob::Prefs::SetInt("Fire", 1);
    WriteCatalogue({{"maps", maps}});
    ASSERT_TRUE(Open());
    const std::vector<DataMapUi*> tiles = Tiles();
    // The loop pairs tile and case by index. That works because this catalogue does not ask for
    // sorting and the tiles follow its order.
    ASSERT_EQ(tiles.size(), std::size(cases));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(tiles[i]->stateMap, c.state);
        const bool downloadedGroup = c.state != DataMapUi::State::NotDownloaded;
        EXPECT_EQ(tiles[i]->uiMap.GroupDownloaded->ActiveSelf(), downloadedGroup);
        EXPECT_EQ(tiles[i]->uiMap.GroupNotDownload->ActiveSelf(), !downloadedGroup);
        if (c.storedAfter != nullptr) {
            EXPECT_EQ(ob::Prefs::GetString(MapKeys::Version(c.id)), c.storedAfter);
        } else {
            EXPECT_FALSE(ob::Prefs::HasKey(MapKeys::Version(c.id)));
        }
    }
    EXPECT_EQ(ob::Prefs::GetInt("Fire"), 1);
    // Were the keys just the id with "Version" behind it, the version of "fresh" would land on the
    // key of the map called "freshVersion". Neither plain name may be written.
    EXPECT_FALSE(ob::Prefs::HasKey("FireVersion"));
    EXPECT_FALSE(ob::Prefs::HasKey("freshVersion"));
}

TEST_F(MapListTest, AfterAFailureTheInstalledMapsAreListedAndPlayableOffline) {
    WritePreview("kept.png");
    WriteCatalogue({{"maps", json::array({Element(Version("kept"))})}});
    // This first opening with the server running puts the preview of "kept" on disk, which the
    // offline listing needs later.
    ASSERT_TRUE(Open());
    ASSERT_EQ(TileIds(), std::vector<std::string>{"kept"});
    // Installed as the swap leaves a map: its files and its entry.
    const auto install = [&](const std::string& folder, const json& entry) {
        const fs::path dir = data / MapStorage::MapsFolder / folder;
        WriteText(dir / MapStorage::ResourceFileName, "glb");
        WriteText(dir / MapStorage::SceneFileName, "{}");
        // A null entry leaves the file out, which gives a folder with both bundles but nothing
        // that describes them.
        if (!entry.is_null()) {
            WriteText(dir / MapStorage::EntryFileName, entry.dump());
        }
    };
    // Five folders, of which the first two should be listed. "noentry" has no entry file, the
    // entry in "liar" names another map, and "kept.previous" has the ending of a folder set aside.
    install("kept", Version("kept"));
    install("unpreviewed", Version("unpreviewed"));
    install("noentry", nullptr);
    install("liar", Version("other"));
    install("kept.previous", Version("kept.previous"));
    ob::Prefs::SetInt(MapKeys::Downloaded("kept"), 1);
    ob::Prefs::SetInt(MapKeys::Downloaded("unpreviewed"), 1);
    loader->BackButtonFromLoadData();
    Settle();

    // With the server stopped and the device unreachable, what is listed now has to come from the
    // data folder.
    server->Stop();
    ob::DevicePlatform::Install(std::make_unique<Reachability>(false));
    ASSERT_TRUE(Open());
    EXPECT_EQ(loader->StatusText(), MapLoaderManager::NoInternetEn);
    EXPECT_TRUE(RefreshShown());
    EXPECT_TRUE(loader->offlineListing);
    EXPECT_EQ(TileIds(), (std::vector<std::string>{"kept", "unpreviewed"}));
    const std::vector<DataMapUi*> tiles = Tiles();
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0]->stateMap, DataMapUi::State::Downloaded);
    ASSERT_NE(tiles[0]->values.SpriteMap, nullptr);
    EXPECT_EQ(tiles[0]->values.SpriteMap->texture->GetWidth(), 32); // the cached preview
    // This map was never in the catalogue that was opened online, so no preview of it was cached.
    EXPECT_EQ(tiles[1]->values.SpriteMap, loader->previews->Fallback());
    EXPECT_TRUE(loader->MainUi.TranslucentImage->ActiveSelf());
    // The panel with the error and its refresh button stays up together with the offline list.
    EXPECT_TRUE(loader->DataLoadUi.panelLoadData->ActiveSelf());
}

TEST_F(MapListTest, EachStateShowsExactlyItsGroup) {
    WritePreview("m.png");
    WriteCatalogue({{"maps", json::array({Element(Version("m"))})}});
    ASSERT_TRUE(Open());
    ASSERT_EQ(Tiles().size(), 1u);
    DataMapUi& tile = *Tiles()[0];
    // The selector is called directly below, so a tile without one has to stop the test here.
    ASSERT_TRUE(tile.mapselector);
    using State = DataMapUi::State;
    const DataMapUi::Ui& ui = tile.uiMap;
    struct Case {
        State state;
        ob::Ref<ob::GameObject> group;
    };
    // Three states share GroupDownload and two share GroupDownloaded, so a state cannot be told
    // from its group alone; the test checks stateMap as well.
    const Case cases[] = {
        {State::Downloading, ui.GroupDownload},      {State::Error, ui.GroupError},
        {State::LoadingScene, ui.GroupDownload},     {State::InQueue, ui.GroupDownload},
        {State::NeedUpdate, ui.GroupDownloaded},     {State::Downloaded, ui.GroupDownloaded},
        {State::NotDownloaded, ui.GroupNotDownload},
    };
    for (const Case& c : cases) {
        tile.mapselector->StateChange(tile, c.state);
        EXPECT_EQ(tile.stateMap, c.state);
        for (const ob::Ref<ob::GameObject>& group :
             {ui.GroupDownload, ui.GroupNotDownload, ui.GroupDownloaded, ui.GroupError}) {
            // Goes through all four groups for each state, so a group left on from the state
            // before is noticed as well as one that is missing.
            EXPECT_EQ(group->ActiveSelf(), group == c.group) << int(c.state) << " " << group->GetName();
        }
    }
    // A press selects the tile; the next list selects nothing.
    tile.uiMap.buttonMainPress->onClick.Emit();
    EXPECT_EQ(loader->mapman->nowselected.Get(), &tile);
    // Called directly here, in place of loading another list.
    loader->mapman->InstanceDone();
    EXPECT_FALSE(loader->mapman->nowselected);
}

TEST_F(MapListTest, AMapWhoseSwapWasCutShortIsBackWhenTheScreenStarts) {
    // There is a folder set aside but none called "back": the point in a swap where the old map
    // has been moved away and the new one is not in place yet.
    const fs::path aside = data / MapStorage::MapsFolder / "back.previous";
    WriteText(aside / MapStorage::ResourceFileName, "glb");
    WriteText(aside / MapStorage::SceneFileName, "{}");
    WriteText(aside / MapStorage::EntryFileName, Version("back").dump());
    server->Stop();
    ob::DevicePlatform::Install(std::make_unique<Reachability>(false));
    ASSERT_TRUE(Open());
    EXPECT_TRUE(fs::is_directory(data / MapStorage::CustomMapsFolder));
    // The folder was moved back and not copied, so the name with the ending has to be gone, and
    // the list below shows the map under its plain id.
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(TileIds(), std::vector<std::string>{"back"});
}

} // namespace

namespace {

// The menu as the game builds it, with its Maps button pressed through the pointer.
class MapMenuTest : public MapListTest {
protected:
    // Press and release go into separate frames, so the interface sees a button go down and come
    // up at the same point. The target is hit through its position, so something lying above it
    // takes the click instead.
    void Click(ob::Component* target) {
        const ob::Vector2 at = target->GetGameObject()->GetComponent<ob::RectTransform>()->WorldBounds().Center();
        ob::Input::InjectMouseButton(0, true, at);
        engine.Tick(Frame);
        ob::Input::InjectMouseButton(0, false, at);
        engine.Tick(Frame);
    }
    static constexpr double Frame = 1.0 / 60.0;
};

TEST_F(MapMenuTest, MapsButtonOfTheMenuOpensTheFilledList) {
    WritePreview("m.png");
    WriteCatalogue({{"maps", json::array({Element(Version("m"))})}});
    engine.Scenes().RegisterScene("menu", [](ob::Scene& scene) {
        // The menu is built before the map screen is added to it.
        BootScenes::BuildPlaceholderMenu(scene);
        MapScreen::AddToMenu(scene);
    });
    ob::Input::SetScreenSize({1280.0f, 720.0f});
    engine.Scenes().LoadScene("menu");
    // 92 frames of 1/60 s are a little over 1.5 s.
    for (int i = 0; i < 92; ++i) { // past the fade-in, whose cover takes the pointer
        engine.Tick(Frame);
    }
    MapLoaderManager* menuLoader = ob::FindObjectOfType<MapLoaderManager>();
    ASSERT_NE(menuLoader, nullptr);
    // This loader was made by the scene and not by the fixture, so it needs the temporary folder
    // too, before the screen is opened.
    menuLoader->persistentDataPath = data.Path();
    ob::GameObject* button = nullptr;
    for (ob::GameObject* root : engine.Scenes().GetActiveScene()->GetRootGameObjects()) {
        if (ob::Transform* found = root->GetTransform()->Find(MapScreen::MapsButtonName)) {
            button = found->GetGameObject();
        }
    }
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(menuLoader->MainUi.UiCam->ActiveInHierarchy());
    // From here on Settle and TileIds have to watch the menu's loader; the fixture's own was not
    // opened.
    loader = menuLoader;
    Click(button->GetComponent<ob::Button>());
    EXPECT_TRUE(menuLoader->MainUi.UiCam->ActiveInHierarchy());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TileIds(), std::vector<std::string>{"m"});
    EXPECT_FALSE(menuLoader->DataLoadUi.panelLoadData->ActiveSelf());
    // Leaves through the button on the screen, not through the handler, so the way from the button
    // to closing the screen is covered too.
    Click(menuLoader->MainUi.UiCam->GetTransform()
              ->Find(MapScreen::BackName)
              ->GetGameObject()
              ->GetComponent<ob::Button>());
    EXPECT_FALSE(menuLoader->MainUi.UiCam->ActiveInHierarchy());
}

// The menu makes its Play button and car list after the map screen: the opened screen must still be
// above them, or a press on the screen's lower middle would start the built-in map.
TEST_F(MapMenuTest, OpenedMapScreenTakesThePressesMeantForTheMenuUnderIt) {
    // No preview is written, so the loader goes through its retries and the tile takes the
    // fallback. Settle moves the clock through those waits.
    WriteCatalogue({{"maps", json::array({Element(Version("m"))})}});
    engine.Scenes().RegisterScene("menu", [](ob::Scene& scene) {
        BootScenes::BuildPlaceholderMenu(scene);
        MapScreen::AddToMenu(scene);
    });
    ob::Input::SetScreenSize({1280.0f, 720.0f});
    engine.Scenes().LoadScene("menu");
    for (int i = 0; i < 92; ++i) { // past the fade-in, whose cover takes the pointer
        engine.Tick(Frame);
    }
    loader = ob::FindObjectOfType<MapLoaderManager>();
    auto* menu = ob::FindObjectOfType<PlaceholderMenu>();
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->playButton);
    loader->persistentDataPath = data.Path();
    ob::GameObject* maps = nullptr;
    for (ob::GameObject* root : engine.Scenes().GetActiveScene()->GetRootGameObjects()) {
        if (ob::Transform* found = root->GetTransform()->Find(MapScreen::MapsButtonName)) {
            maps = found->GetGameObject();
        }
    }
    ASSERT_NE(maps, nullptr);
    Click(maps->GetComponent<ob::Button>());
    ASSERT_TRUE(Settle());
    // The positions have to be current before the ray is cast at one of them.
    ob::UISystem::Get().UpdateLayout();
    std::vector<ob::RaycastResult> hits;
    ob::UISystem::Get().RaycastAll(
        menu->playButton->GetGameObject()->GetComponent<ob::RectTransform>()->WorldBounds().Center(), hits);
    ASSERT_FALSE(hits.empty());
    // The first hit is the one that gets the press. At the centre of the Play button it has to
    // belong to the map screen.
    EXPECT_TRUE(hits.front().gameObject->GetTransform()->IsChildOf(loader->GetTransform()))
        << hits.front().gameObject->GetName();
    // The same point pressed for real: the menu must not start loading its map.
    Click(menu->playButton.Get());
    EXPECT_FALSE(menu->IsLoading());
}

} // namespace
