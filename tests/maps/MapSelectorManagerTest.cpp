/*
 * Drives the map selection screen through its own buttons against a local map server and checks
 * what the player sees, what is stored on disk and what was requested. The fixture resets the
 * process-wide services, starts the server and builds the screen; a test then writes a catalogue,
 * opens the screen and presses buttons. Nothing moves until the engine ticks, so Pump alternates
 * frames with waits for the network until a condition holds. Downloads are cut at known byte
 * counts to make progress, resumption and failure exact. Two plain tests at the end cover the
 * wording of download counts.
 */
#include "maps/MapSelectorManager.h"

#include "MapStorageFiles.h"
#include "core/GameState.h"
#include "core/WebRequestModule.h"
#include "core/WebRequestPolicy.h"
#include "maps/DataMapUi.h"
#include "maps/MapDownloadCache.h"
#include "maps/MapKeys.h"
#include "maps/MapLoaderManager.h"
#include "maps/MapScreen.h"
#include "maps/MapStorage.h"
#include "mapserver/MapServer.h"
#include "platform/core/BuildInfo.h"
#include "platform/core/Crypto.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Task.h"
#include "platform/core/Transform.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "services/InternetChecker.h"
#include "services/ServiceEndpoints.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using nlohmann::json;
namespace fs = std::filesystem;
using State = DataMapUi::State;

namespace {

constexpr std::size_t FileBytes = 65536; // each map file; the server cuts at half of it

// The generator is seeded, so the same count and seed give the same content in every run, and
// hashes and resumed downloads can be compared exactly.
std::string Bytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = char(random() & 0xff);
    }
    return bytes;
}

std::string Sha(const std::string& bytes) { return ob::Crypto::ToHex(ob::Crypto::Sha256Of(bytes)); }

// Searches depth first and returns the first match below `at`; `at` itself is not tested. Null
// means that no descendant has the name.
ob::Transform* FindDeep(ob::Transform* at, std::string_view name) {
    for (ob::Transform* child : at->Children()) {
        if (child->GetGameObject()->GetName() == name) {
            return child;
        }
        if (ob::Transform* found = FindDeep(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Sets or clears the file system's immutable flag, which stops even the owner removing a file;
// false where the file system or the process's rights do not allow it.
bool SetImmutable(const fs::path& path, bool immutable) {
    // O_NONBLOCK keeps the open from waiting should the path be something like a pipe. The flags
    // are changed through a descriptor, so the file must be readable.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    // The present flags are read first because the later call replaces the whole set; writing the
    // immutable bit alone would clear the others.
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// The map screen on a canvas with its selector, a development map server over a temporary root
// with map files under maps/<id>/, and the game's data folder in another; a manual clock.
class MapSelectorTest : public ::testing::Test {
protected:
    MapSelectorTest() {
        // These services keep static state that outlives a test, so each fixture begins by
        // clearing what an earlier one may have left.
        ob::HttpClient::Reset();
        WebRequestPolicy::Reset();
        InternetChecker::Reset();
        ServiceEndpoints::Reset();
        ob::Prefs::Reset();
        MapDownloadCache::ResetMemory();
        // Download sessions and the loader below must share one data folder, or kept bytes and
        // installed maps would be looked for in different places.
        MapDownloadCache::SetPersistentRoot(data.Path());
        GameState::InitializeApplication();
        GameState::SetSettings({});
        GameState::Settings().Language = "EN";
        engine.AddModule(std::make_unique<WebRequestModule>());
        ob::mapserver::MapServerOptions options;
        options.root = root.Path();
        server = std::make_unique<ob::mapserver::MapServer>(options);
        // Start reports failure as text, so an empty string is success. The endpoints are pointed
        // at the server only after this, when it is running.
        EXPECT_EQ(server->Start(), "");
        ServiceEndpoints::UseServerRoot(server->BaseUrl());
        // Lists the running build as a stable version, so the version file served to the screen
        // names this very build.
        ob::test::Write(
            root / "OblimarVersions.json",
            json{{"Android",
                  {{"StableVersions", {std::string(ob::BuildInfo::Version())}}, {"TestingVersions", json::array()}}}}
                .dump());
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas();
        loader = MapScreen::Build(*canvas->GetTransform());
        loader->persistentDataPath = data.Path();
        selector = loader->mapman.Get();
    }
    ~MapSelectorTest() override {
        // The server stops before the shared state is cleared. The engine, the folders and the
        // server object are members, so they still exist while this body runs and go only after
        // it.
        server->Stop();
        MapDownloadCache::ResetMemory();
        MapDownloadCache::SetPersistentRoot({});
        InternetChecker::Reset();
        ServiceEndpoints::Reset();
        WebRequestPolicy::Reset();
        ob::HttpClient::Reset();
        ob::TaskPool::Reset();
        ob::Prefs::Reset();
        GameState::SetSettings({});
    }

    // A map on the server: both files (Scene left out when `withScene` is false, so its download
    // fails with 404), and its catalogue element.
    json AddMap(const std::string& id, bool withScene = true, int downloads = 0, const std::string& version = "1.0") {
        // The seeds depend on the id's length alone: "alpha" gives 36 for Resource and 37 for
        // Scene. The two files of a map therefore differ, while ids of equal length share their
        // content.
        const std::string resource = Bytes(FileBytes, unsigned(id.size() * 7 + 1));
        const std::string scene = Bytes(FileBytes, unsigned(id.size() * 7 + 2));
        // Both contents are remembered even when Scene is not written, so the catalogue can still
        // carry a hash for a file that answers 404.
        files[id] = {resource, scene};
        ob::test::Write(root / "maps" / id / "Resource", resource);
        if (withScene) {
            ob::test::Write(root / "maps" / id / "Scene", scene);
        }
        return {{"Downloads", downloads},
                {"versions", json::array({{{"NameMapRu", "Карта " + id},
                                           {"NameMapEn", "Map " + id},
                                           {"IndividualId", id},
                                           {"Author", "tester"},
                                           {"DescriptionEn", "About " + id},
                                           {"DescriptionRu", "О карте " + id},
                                           {"WeightMegabites", "1"},
                                           {"UrlScreens", server->Url("previews/none.png")},
                                           {"UrlAssetsAndroid", server->Url("maps/" + id + "/Resource")},
                                           {"UrlSceneAndroid", server->Url("maps/" + id + "/Scene")},
                                           {"Sha256AssetsAndroid", Sha(resource)},
                                           {"Sha256SceneAndroid", Sha(scene)},
                                           {"MapVersion", version}}})}};
    }
    // Replaces the whole catalogue. It has to be written before Open, which is when the screen
    // fetches the list.
    void WriteCatalogue(const json& maps) {
        ob::test::Write(root / "mapsbackend/mapsStr.json", json{{"maps", maps}}.dump());
    }

    // Frames until `done` holds; false after 30 s of wall time. While a request of the screen is
    // out frames take no time; otherwise each moves the clock by `dt` (0: real-time waits never end).
    bool Pump(const std::function<bool()>& done, double dt = 0.25) {
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Runs one frame without time before the first check, so work started by a button press
        // gets a step before `done` is asked.
        engine.Tick(0.0);
        while (!done()) {
            if (std::chrono::steady_clock::now() > stopAt) {
                return false;
            }
            // Loader and selector register their requests separately, so both counts matter.
            // Holding the clock while either has one out keeps a slow machine from running into
            // the screen's timeouts.
            const bool busy =
                WebRequestPolicy::RegisteredCount(loader) + WebRequestPolicy::RegisteredCount(selector) > 0;
            // With nothing out, the default `dt` lets a wait of one second pass in four frames
            // instead of in real time.
            engine.Tick(busy ? 0.0 : dt);
            // Sleeps up to 5 ms for network activity, so frames that move no time do not spin the
            // processor.
            if (busy || dt == 0.0) {
                ob::HttpClient::Instance().WaitForActivity(0.005);
            }
        }
        // One more frame without time lets work that follows the condition settle before the test
        // looks.
        engine.Tick(0.0);
        return true;
    }
    bool Open() {
        loader->PressButtonMaps();
        // The gate routine and the load routine both have to end, as the second may begin only
        // after the first. True says that they stopped, not that the list was filled; the tests
        // see that from the tiles.
        return Pump([&] {
            return !ob::Routines::IsRunning(loader->gateRoutine) && !ob::Routines::IsRunning(loader->loadRoutine);
        });
    }

    DataMapUi* Tile(const std::string& id) const {
        // Not every child of the list has to be a tile, and one marked for destruction counts as
        // gone even while it is still a child.
        for (ob::Transform* child : loader->MainUi.Content->Children()) {
            auto* tile = child->GetGameObject()->GetComponent<DataMapUi>();
            if (tile != nullptr && !child->GetGameObject()->IsDestroyRequested() && tile->values.IndividualId == id) {
                return tile;
            }
        }
        return nullptr;
    }
    void Click(ob::Button* button) {
        // A missing button fails here, but the assertion leaves only this helper; the calling test
        // goes on.
        ASSERT_NE(button, nullptr);
        // Emits the click directly, without a pointer event or a check that the button can be
        // seen.
        button->onClick.Emit();
    }
    // A button of the description panel or the message box, by name.
    ob::Button* PanelButton(const ob::Ref<ob::GameObject>& panel, std::string_view name) const {
        ob::Transform* found = FindDeep(panel->GetTransform(), name);
        return found != nullptr ? found->GetGameObject()->GetComponent<ob::Button>() : nullptr;
    }
    // The map must have a live tile, since the result of Tile is used at once.
    void Select(const std::string& id) { Click(Tile(id)->uiMap.buttonMainPress.Get()); }
    void PressInPanel(std::string_view name) { Click(PanelButton(selector->MainUi.panelDescription, name)); }
    void Download(const std::string& id) {
        // The description panel is shared by all maps, so its download button acts on whichever
        // was selected last.
        Select(id);
        PressInPanel(MapScreen::DownloadName);
    }
    bool AlertShown() const { return selector->MainUi.panelAlert->ActiveSelf(); }
    std::string AlertText() const { return selector->alertallUi.Desctiption->GetText(); }
    void AnswerAlert(bool positive) {
        Click(PanelButton(selector->MainUi.panelAlert, positive ? MapScreen::PositiveName : MapScreen::NegativeName));
    }
    // The one action group of the description panel that shows.
    std::string ShownAction() const {
        const MapSelectorManager::DescriptionUi& ui = selector->DescriptionAllUi;
        // Names are joined with "+" when several groups show, such as "download+queue". Comparing
        // with a single name therefore also proves that the other groups are hidden, and an empty
        // result means none shows.
        std::string shown;
        for (const auto& [name, group] : std::vector<std::pair<std::string, ob::Ref<ob::GameObject>>>{
                 {"downloaded", ui.panelDownloaded},
                 {"download", ui.panelDownloadButton},
                 {"progress", ui.panelNowDownloadProgress},
                 {"loading", ui.panelPlayLoading},
                 {"retry", ui.panelRefresh},
                 {"update", ui.PanelUpdate},
                 {"queue", ui.panelTextInQueue->GetGameObject()}}) {
            if (group->ActiveSelf()) {
                shown += (shown.empty() ? "" : "+") + name;
            }
        }
        return shown;
    }
    std::string Percent(const std::string& id) const { return Tile(id)->uiMap.TextPercent->GetText(); }
    fs::path Installed(const std::string& id) const { return data / "Maps" / id; }
    // Keeps the server's order, so the element at index 1 is the second request for that path.
    // Paths are compared whole and without a leading slash.
    std::vector<ob::mapserver::RequestRecord> Gets(const std::string& path) const {
        std::vector<ob::mapserver::RequestRecord> found;
        for (const ob::mapserver::RequestRecord& request : server->Requests()) {
            if (request.method == "GET" && request.path == path) {
                found.push_back(request);
            }
        }
        return found;
    }
    // The map's Resource kept `bytes` and no store runs.
    bool Kept(const std::string& id, bool scene, std::int64_t bytes) const {
        // A missing session or a write still under way counts as not kept yet, which lets Pump go
        // on until the stored count has settled. `scene` chooses the file to measure.
        const auto session = MapDownloadCache::Find(id);
        if (!session || session->HasPendingWrite()) {
            return false;
        }
        return (scene ? session->Scene : session->Resource)->Received() == bytes;
    }

    // Members are destroyed in reverse order: the server goes before the folders it serves from,
    // and the engine goes last.
    ob::Engine engine;
    ob::test::TempDir root;
    ob::test::TempDir data;
    std::unique_ptr<ob::mapserver::MapServer> server;
    MapLoaderManager* loader = nullptr;
    MapSelectorManager* selector = nullptr;
    std::map<std::string, std::pair<std::string, std::string>> files; // id: Resource, Scene
};

TEST_F(MapSelectorTest, QueueRunsOneMapAtATimeAndAFailureAbandonsTheMapsBehindIt) {
    // Scene of bravo is missing on the server, so bravo fails at its second file while charlie
    // waits behind it.
    WriteCatalogue(json::array({AddMap("alpha"), AddMap("bravo", false), AddMap("charlie")}));
    ASSERT_TRUE(Open());
    Download("alpha");
    Download("bravo");
    Download("charlie");
    // Second presses on a queued map and on the one downloading change nothing.
    Download("bravo");
    Download("alpha");
    EXPECT_EQ(Tile("alpha")->stateMap, State::Downloading);
    EXPECT_EQ(Tile("bravo")->stateMap, State::InQueue);
    EXPECT_EQ(Tile("charlie")->stateMap, State::InQueue);
    // The map being downloaded stays in the queue, so three entries also show that the repeated
    // presses added nothing.
    ASSERT_EQ(selector->DownloadQueue.size(), 3u);
    EXPECT_EQ(ShownAction(), "progress"); // alpha is selected last
    Select("bravo");
    EXPECT_EQ(ShownAction(), "queue");
    EXPECT_EQ(selector->DescriptionAllUi.panelTextInQueue->GetText(), "Wait...");

    // The failure of bravo empties the queue: charlie returns to NotDownloaded instead of
    // starting, and below no request for it is found. The finished alpha keeps its state.
    ASSERT_TRUE(Pump([&] { return Tile("bravo")->stateMap == State::Error; }));
    EXPECT_EQ(Tile("alpha")->stateMap, State::Downloaded);
    EXPECT_EQ(Tile("charlie")->stateMap, State::NotDownloaded);
    EXPECT_TRUE(selector->DownloadQueue.empty());
    EXPECT_EQ(ShownAction(), "retry");
    EXPECT_EQ(Tile("bravo")->uiMap.ErrorTittle->GetText(), "error");
    EXPECT_EQ(Tile("bravo")->uiMap.ErrorDescription->GetText(),
              "Map download failed: HTTP 404: map data was not received.\nPress retry to continue downloading.");
    EXPECT_TRUE(Gets("maps/charlie/Resource").empty());
    EXPECT_EQ(Gets("maps/alpha/Resource").size(), 1u);

    EXPECT_EQ(ob::Prefs::GetInt(MapKeys::Downloaded("alpha")), 1);
    EXPECT_EQ(ob::Prefs::GetString(MapKeys::Version("alpha")), "1.0");
    EXPECT_EQ(ob::test::Read(Installed("alpha") / "Resource"), files["alpha"].first);
    EXPECT_EQ(ob::test::Read(Installed("alpha") / "Scene"), files["alpha"].second);
    EXPECT_EQ(Percent("alpha"), "100%");
    EXPECT_FALSE(ob::Prefs::HasKey(MapKeys::Downloaded("bravo")));
    // Resource of bravo was there to fetch, but a map is installed only with both files, so no
    // folder may appear.
    EXPECT_FALSE(fs::exists(Installed("bravo")));
    // The count of alpha is not lost to bravo's start or failure.
    ASSERT_TRUE(Pump([&] { return server->PostCount() >= 1; }));
    EXPECT_EQ(server->PostedMaps(), std::vector<std::string>{"alpha"});
}

TEST_F(MapSelectorTest, ResourceFillsTheBarToNinetyPercentAndSceneTheRest) {
    WriteCatalogue(json::array({AddMap("alpha")}));
    ASSERT_TRUE(Open());
    // Both cuts are armed before the download begins; each applies to the next answer for its
    // path.
    server->CutNextAnswer("maps/alpha/Resource", FileBytes / 2);
    server->CutNextAnswer("maps/alpha/Scene", FileBytes / 2);
    Download("alpha");
    EXPECT_EQ(Percent("alpha"), "0%");
    // Frames without time: the transfer stays in its wait after the cut.
    ASSERT_TRUE(Pump([&] { return Kept("alpha", false, FileBytes / 2); }, 0.0));
    // Resource has 90 of the 100 points: 32768 of 65536 bytes is half, and half of 90 is 45.
    EXPECT_EQ(Percent("alpha"), "45%");
    EXPECT_EQ(selector->DescriptionAllUi.TextProgressCount->GetText(), "45%");
    EXPECT_FLOAT_EQ(Tile("alpha")->uiMap.progression->GetFillAmount(), 0.45f);
    EXPECT_EQ(selector->DescriptionAllUi.TextProgress->GetText(), "Loading");
    // The default step lets time pass again, so the wait after the cut ends and Resource
    // completes. Half of Scene then adds 5 of its 10 points to the 90.
    ASSERT_TRUE(Pump([&] { return Kept("alpha", true, FileBytes / 2); }));
    EXPECT_EQ(Percent("alpha"), "95%");
    ASSERT_TRUE(Pump([&] { return Tile("alpha")->stateMap == State::Downloaded; }));
    EXPECT_EQ(Percent("alpha"), "100%");
    EXPECT_EQ(ShownAction(), "downloaded");
}

// A retry starts the bar where the map's download session stands.
TEST_F(MapSelectorTest, RetryStartsTheBarAtTheStoredProgress) {
    struct Case {
        const char* id;
        std::int64_t resourceKept; // -1: no session
        std::int64_t sceneKept;    // -1: Scene's size still unknown
        const char* percent;
    };
    const Case cases[] = {
        {"nosession", -1, -1, "0%"},
        {"halfresource", FileBytes / 2, -1, "45%"},
        {"resourcedone", FileBytes, -1, "90%"},
        {"halfscene", FileBytes, FileBytes / 2, "95%"},
    };
    json catalogue = json::array();
    for (const Case& c : cases) {
        catalogue.push_back(AddMap(c.id));
    }
    WriteCatalogue(catalogue);
    ASSERT_TRUE(Open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        DataMapUi* tile = Tile(c.id);
        ASSERT_NE(tile, nullptr);
        // Puts the tile in the failed state by hand, so its refresh button acts as a retry without
        // a real failure.
        selector->StateChange(*tile, State::Error);
        if (c.resourceKept >= 0) {
            // Builds the session an interrupted download would leave. The addresses and hashes
            // come from the tile, and "1.0" is the version AddMap gives, so the session describes
            // the same map the retry will ask for.
            MapDownloadCache::Source source;
            source.resourceUrl = tile->values.UrlAssets;
            source.sceneUrl = tile->values.UrlScene;
            ob::Crypto::Sha256Digest digest;
            ASSERT_TRUE(ob::Crypto::TryParseSha256Hex(tile->values.Sha256Assets, digest));
            source.resourceSha256 = digest;
            ASSERT_TRUE(ob::Crypto::TryParseSha256Hex(tile->values.Sha256Scene, digest));
            source.sceneSha256 = digest;
            const auto session = MapDownloadCache::Get(c.id, "1.0", source);
            // Stores a prefix of the file, then records the full size. Progress needs both: 32768
            // bytes alone say nothing without the total of 65536.
            const auto keep = [](ResumableMapFile& file, const std::string& bytes, std::int64_t count) {
                ob::test::Write(file.Path(), bytes.substr(0, std::size_t(count)));
                file.StoreResponse(0, true, false, std::int64_t(bytes.size()), "\"kept\"");
            };
            keep(*session->Resource, files[c.id].first, c.resourceKept);
            // Without this call Scene has no known size and adds nothing, so a complete Resource
            // stands at 90%.
            if (c.sceneKept >= 0) {
                keep(*session->Scene, files[c.id].second, c.sceneKept);
            }
        }
        Click(tile->uiMap.buttonRefresh.Get());
        // No frame runs between the press and this check, so the text is the starting value and
        // not progress from the network.
        EXPECT_EQ(tile->uiMap.TextPercent->GetText(), c.percent);
        EXPECT_EQ(tile->stateMap, State::Downloading);
        // Ends this case's download, since otherwise the next tile would wait in the queue instead
        // of showing Downloading at once.
        selector->ClearAllQueue();
        selector->StopMapDownload();
    }
}

TEST_F(MapSelectorTest, LeavingWithExitAndDownloadingAgainContinuesFromTheKeptBytes) {
    WriteCatalogue(json::array({AddMap("alpha"), AddMap("bravo")}));
    ASSERT_TRUE(Open());
    server->CutNextAnswer("maps/alpha/Resource", FileBytes / 2);
    Download("alpha");
    Download("bravo");
    // Frames without time hold alpha in its wait after the cut, so the screen is left with exactly
    // half of Resource stored.
    ASSERT_TRUE(Pump([&] { return Kept("alpha", false, FileBytes / 2); }, 0.0));

    ob::Button* back =
        loader->MainUi.UiCam->GetTransform()->Find(MapScreen::BackName)->GetGameObject()->GetComponent<ob::Button>();
    Click(back);
    ASSERT_TRUE(AlertShown());
    EXPECT_EQ(AlertText(), MapSelectorManager::LeaveEn);
    AnswerAlert(false); // Back: the box closes, the downloads go on
    EXPECT_FALSE(AlertShown());
    EXPECT_EQ(Tile("alpha")->stateMap, State::Downloading);
    Click(back);
    AnswerAlert(true); // Exit
    EXPECT_FALSE(AlertShown());
    EXPECT_FALSE(loader->MainUi.UiCam->ActiveSelf());
    // Leaving drops the waiting bravo as well as the running download; the last check of this test
    // finds no request for bravo.
    EXPECT_TRUE(selector->DownloadQueue.empty());
    EXPECT_FALSE(ob::Routines::IsRunning(selector->nowLoadCorutineAssets));
    engine.Tick(0.0);
    EXPECT_EQ(Tile("alpha"), nullptr); // the list was cleared

    ASSERT_TRUE(Open());
    // Kept bytes do not change the state on reopening: a partly downloaded map is offered like a
    // new one.
    EXPECT_EQ(Tile("alpha")->stateMap, State::NotDownloaded);
    Download("alpha");
    ASSERT_TRUE(Pump([&] { return Tile("alpha")->stateMap == State::Downloaded; }));
    const auto requests = Gets("maps/alpha/Resource");
    // One request was cut and one continued it. A third would mean that the download went on after
    // Exit or began anew.
    ASSERT_EQ(requests.size(), 2u);
    // rfind with position 0 tests the start of the string: the second request must begin with
    // "bytes=32768-", whatever follows the dash.
    EXPECT_EQ(requests[1].range.rfind("bytes=" + std::to_string(FileBytes / 2) + "-", 0), 0u) << requests[1].range;
    EXPECT_EQ(ob::test::Read(Installed("alpha") / "Resource"), files["alpha"].first);
    EXPECT_TRUE(Gets("maps/bravo/Resource").empty());
}

// The map's id is the name of a game setting: its keys live apart from that setting.
TEST_F(MapSelectorTest, DeletedMapDownloadsAgainWithItsVersionAndTheSameNamedSettingStays) {
    // Stored under the bare id, as a game setting would be. The value 1 is checked after the
    // download, after the deletion and after the second download.
    ob::Prefs::SetInt("Fire", 1);
    WriteCatalogue(json::array({AddMap("Fire")}));
    ASSERT_TRUE(Open());
    Download("Fire");
    ASSERT_TRUE(Pump([&] { return Tile("Fire")->stateMap == State::Downloaded; }));
    EXPECT_EQ(ob::Prefs::GetInt("Fire"), 1);
    // An update begun and left: deleting the map drops it too.
    const auto update =
        MapDownloadCache::Get("Fire", "2.0", server->Url("maps/Fire/Resource"), server->Url("maps/Fire/Scene"));
    // Puts real bytes into the session's folder, so its removal can be seen on disk.
    ob::test::Write(update->Resource->Path(), "partial");

    PressInPanel(MapScreen::DeleteName);
    ASSERT_TRUE(AlertShown());
    EXPECT_EQ(AlertText(), MapSelectorManager::RemoveEn);
    AnswerAlert(true);
    EXPECT_FALSE(AlertShown());
    EXPECT_FALSE(fs::exists(Installed("Fire")));
    // The default of -1 tells a stored 0 from a missing key: deletion writes 0 and keeps the
    // version entry.
    EXPECT_EQ(ob::Prefs::GetInt(MapKeys::Downloaded("Fire"), -1), 0);
    EXPECT_EQ(ob::Prefs::GetString(MapKeys::Version("Fire")), "1.0");
    EXPECT_EQ(Tile("Fire")->stateMap, State::NotDownloaded);
    EXPECT_EQ(ShownAction(), "download");
    EXPECT_EQ(ob::Prefs::GetInt("Fire"), 1);
    EXPECT_EQ(MapDownloadCache::Find("Fire"), nullptr);
    // The session is gone from the cache, but `update` still holds it here, so its folder's path
    // can be asked for.
    EXPECT_FALSE(fs::exists(update->Directory));

    PressInPanel(MapScreen::DownloadName);
    ASSERT_TRUE(Pump([&] { return Tile("Fire")->stateMap == State::Downloaded; }));
    EXPECT_EQ(ob::Prefs::GetInt(MapKeys::Downloaded("Fire")), 1);
    EXPECT_EQ(ob::Prefs::GetString(MapKeys::Version("Fire")), "1.0");
    EXPECT_EQ(ob::test::Read(Installed("Fire") / "Scene"), files["Fire"].second);
    EXPECT_EQ(ob::Prefs::GetInt("Fire"), 1);
}

TEST_F(MapSelectorTest, UpdateReplacesTheOlderCopyAndStoresTheNewVersion) {
    // The older copy is laid out before Open, because the tile's state is worked out from these
    // files and keys when the list is built. The stored 0.9 differs from the catalogue's 1.0,
    // which gives NeedUpdate.
    ob::test::Write(Installed("alpha") / "Resource", "old");
    ob::test::Write(Installed("alpha") / "Scene", "old");
    ob::Prefs::SetInt(MapKeys::Downloaded("alpha"), 1);
    ob::Prefs::SetString(MapKeys::Version("alpha"), "0.9");
    WriteCatalogue(json::array({AddMap("alpha")}));
    ASSERT_TRUE(Open());
    ASSERT_EQ(Tile("alpha")->stateMap, State::NeedUpdate);
    Select("alpha");
    EXPECT_EQ(ShownAction(), "update");
    EXPECT_EQ(selector->DescriptionAllUi.TextUpdate->GetText(), "Update");
    PressInPanel(MapScreen::UpdateName);
    EXPECT_EQ(Tile("alpha")->stateMap, State::Downloading);
    ASSERT_TRUE(Pump([&] { return Tile("alpha")->stateMap == State::Downloaded; }));
    EXPECT_EQ(ob::Prefs::GetString(MapKeys::Version("alpha")), "1.0");
    EXPECT_EQ(ob::test::Read(Installed("alpha") / "Resource"), files["alpha"].first);
    // Once the new files are in place, no copy of the old ones may remain beside them.
    EXPECT_FALSE(fs::exists(data / "Maps" / "alpha.previous"));
}

// A folder that cannot go leaves the map downloaded, says why, and can be deleted once it can.
TEST_F(MapSelectorTest, MapWhoseFolderCannotBeRemovedStaysDownloadedAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path& folder)> block; // false: not possible here
        std::function<void(const fs::path& folder)> unblock;
        std::string reason;
    };
    const Case cases[] = {
        {"link inside",
         [](const fs::path& folder) {
             // The link points at the root folder, so a removal that followed it would leave the
             // map's folder. The whole deletion is refused with the text for linked files.
             fs::create_symlink("/", folder / "escape");
             return true;
         },
         [](const fs::path& folder) { fs::remove(folder / "escape"); }, std::string(MapStorage::LinkedFilesText)},
        {"unremovable file", [](const fs::path& folder) { return SetImmutable(folder / "Scene", true); },
         [](const fs::path& folder) { SetImmutable(folder / "Scene", false); }, "Operation not permitted"},
    };
    WriteCatalogue(json::array({AddMap("alpha")}));
    ASSERT_TRUE(Open());
    Download("alpha");
    ASSERT_TRUE(Pump([&] { return Tile("alpha")->stateMap == State::Downloaded; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the flag cannot be set, the case is reported as a failure rather than passed over,
        // and the loop goes on.
        if (!c.block(Installed("alpha"))) {
            ADD_FAILURE() << "this file system cannot make a file unremovable";
            continue;
        }
        PressInPanel(MapScreen::DeleteName);
        AnswerAlert(true);
        ASSERT_TRUE(AlertShown());
        EXPECT_EQ(AlertText(), std::string(MapSelectorManager::NotRemovedEn) + c.reason);
        // The message only informs, so it shows a single button; the positive answer below just
        // closes it.
        EXPECT_FALSE(selector->alertallUi.NegativeButton->GetGameObject()->ActiveSelf());
        // A refused deletion changes neither the stored key nor the tile, so the next case can
        // start from the same installed map.
        EXPECT_EQ(ob::Prefs::GetInt(MapKeys::Downloaded("alpha")), 1);
        EXPECT_EQ(Tile("alpha")->stateMap, State::Downloaded);
        EXPECT_EQ(ShownAction(), "downloaded");
        EXPECT_TRUE(fs::exists(Installed("alpha")));
        AnswerAlert(true);
        EXPECT_FALSE(AlertShown());
        // The obstacle has to go before the next case and before the deletion after the loop,
        // which is expected to succeed.
        c.unblock(Installed("alpha"));
    }
    PressInPanel(MapScreen::DeleteName);
    AnswerAlert(true);
    EXPECT_FALSE(AlertShown());
    EXPECT_FALSE(fs::exists(Installed("alpha")));
    EXPECT_TRUE(fs::exists("/")); // the link was never followed
    EXPECT_EQ(ob::Prefs::GetInt(MapKeys::Downloaded("alpha")), 0);
}

TEST_F(MapSelectorTest, DeletingAPlayerMapRemovesItsTileAndClosesTheDescription) {
    WriteCatalogue(json::array({AddMap("alpha")}));
    ASSERT_TRUE(Open());
    const fs::path folder = data / "CustomMaps" / "mine";
    ob::test::Write(folder / "Resource", "r");
    ob::test::Write(folder / "Scene", "s");
    // A player's map has no catalogue entry. InstanceMap adds its tile directly, and the path
    // given here is the folder that the deletion has to remove.
    MapLoaderManager::Maps mine;
    mine.IndividualId = "mine";
    mine.NameMapEn = "Mine";
    mine.CustomMap = true;
    mine.CustomMapPath = folder.string();
    loader->InstanceMap(mine);
    engine.Tick(0.0);
    ASSERT_EQ(Tile("mine")->stateMap, State::Downloaded);
    Select("mine");
    PressInPanel(MapScreen::DeleteName);
    AnswerAlert(true);
    engine.Tick(0.0);
    EXPECT_FALSE(fs::exists(folder));
    // A catalogue map goes back to NotDownloaded when deleted, as it can be fetched again. This
    // one has no source, so its tile goes, and the selection and the panel that showed it are
    // cleared too.
    EXPECT_EQ(Tile("mine"), nullptr);
    EXPECT_FALSE(selector->MainUi.panelDescription->ActiveSelf());
    EXPECT_EQ(selector->nowselected, nullptr);
    EXPECT_NE(Tile("alpha"), nullptr);
}

// While a map loads for play the screen cannot be left; a load error shown in the error form puts
// the map back to Downloaded.
TEST_F(MapSelectorTest, LoadingForPlayKeepsThePlayerOnTheScreenAndALoadErrorEndsIt) {
    WriteCatalogue(json::array({AddMap("alpha")}));
    ASSERT_TRUE(Open());
    DataMapUi* tile = Tile("alpha");
    Select("alpha");
    // State and flag are set by hand, which stands for a load in progress without starting a
    // scene.
    selector->StateChange(*tile, State::LoadingScene);
    EXPECT_EQ(ShownAction(), "loading");
    selector->NowMapLoading = true;
    Click(loader->MainUi.UiCam->GetTransform()->Find(MapScreen::BackName)->GetGameObject()->GetComponent<ob::Button>());
    ASSERT_TRUE(AlertShown());
    EXPECT_EQ(AlertText(), MapSelectorManager::LoadingMapEn);
    EXPECT_EQ(selector->alertallUi.PositiveText->GetText(), "Okay");
    EXPECT_FALSE(selector->alertallUi.NegativeButton->GetGameObject()->ActiveSelf());
    AnswerAlert(true);
    EXPECT_FALSE(AlertShown());
    // Confirming the box only closes it: the screen is still open, unlike after Exit in the
    // question about downloads.
    EXPECT_TRUE(loader->MainUi.UiCam->ActiveSelf());

    bool negative = false;
    selector->ShowAlert(false, "сбой", "failure", "Ок", "", "Okay", "", nullptr, true, tile, [&] { negative = true; });
    // Showing the error is itself what ends the loading; flag and state are checked before the box
    // is answered.
    EXPECT_FALSE(selector->NowMapLoading);
    EXPECT_EQ(tile->stateMap, State::Downloaded);
    EXPECT_EQ(ShownAction(), "downloaded");
    AnswerAlert(true);
    EXPECT_FALSE(AlertShown());
    // The negative callback was handed over, but only the positive button was pressed, so it must
    // not have run.
    EXPECT_FALSE(negative);
}

TEST(MapSelectorWords, RussianPluralOfACount) {
    // The last two digits come first: 11 to 14 take the third form, so 111 does as well. Otherwise
    // a last digit of 1 takes the first form, 2 to 4 the second and the rest the third, which
    // gives 21 the first and 25 the third.
    const std::pair<int, const char*> cases[] = {
        {0, "игроков"},  {1, "игрок"},    {2, "игрока"},    {4, "игрока"},    {5, "игроков"},
        {11, "игроков"}, {12, "игроков"}, {14, "игроков"},  {19, "игроков"},  {21, "игрок"},
        {22, "игрока"},  {25, "игроков"}, {100, "игроков"}, {111, "игроков"}, {112, "игроков"},
    };
    for (const auto& [n, word] : cases) {
        EXPECT_EQ(MapSelectorManager::GenerateRUWord(n, "игрок", "игрока", "игроков"), word) << n;
    }
}

TEST(MapSelectorWords, DownloadCountIsGroupedTheRussianWayInBothLanguages) {
    // The groups are separated by a no-break space, so a number cannot be split at a line end. An
    // ordinary space would fail the comparison although it looks the same.
    const std::string nbsp = "\u00a0";
    const struct {
        std::int64_t count;
        bool russian;
        std::string text;
    } cases[] = {
        {0, true, "0 игроков"},
        {0, false, "0 players"},
        {21, true, "21 игрок"},
        {1234567, true, "1" + nbsp + "234" + nbsp + "567 игроков"},
        {1234567, false, "1" + nbsp + "234" + nbsp + "567 players"},
        {1000, true, "1" + nbsp + "000 игроков"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapSelectorManager::DownloadsText(c.count, c.russian), c.text) << c.count;
    }
}

TEST_F(MapSelectorTest, DescriptionFollowsTheSettingsLanguage) {
    WriteCatalogue(json::array({AddMap("alpha", true, 1234567)}));
    ASSERT_TRUE(Open());
    // The list was built in English. The language changes with the screen open, so the Russian
    // texts below show that selecting a map reads the setting anew.
    GameState::Settings().Language = "RU";
    Select("alpha");
    const MapSelectorManager::DescriptionUi& ui = selector->DescriptionAllUi;
    EXPECT_TRUE(selector->MainUi.panelDescription->ActiveSelf());
    EXPECT_EQ(ui.TextNameMap->GetText(), "Карта alpha");
    EXPECT_EQ(ui.DesctiptionText->GetText(), "О карте alpha");
    EXPECT_EQ(ui.CountDownloadsText->GetText(), "1\u00a0234\u00a0567 игроков");
    EXPECT_EQ(ui.TextDownload->GetText(), "Скачать");
    EXPECT_EQ(ShownAction(), "download");
    GameState::Settings().Language = "EN";
    // The same map is selected again because changing the setting alone is not expected to redraw
    // the panel; the press refills its texts.
    Select("alpha");
    EXPECT_EQ(ui.TextNameMap->GetText(), "Map alpha");
    EXPECT_EQ(ui.CountDownloadsText->GetText(), "1\u00a0234\u00a0567 players");
    EXPECT_EQ(ui.TittleDesctiption->GetText(), "Description");
}

} // namespace
