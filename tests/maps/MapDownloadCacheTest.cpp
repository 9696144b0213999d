/*
 * Checks the cache of unfinished map downloads, from the first request to the finished
 * installation. Get hands out one session per map, with its own folder under MapDownloadTemp and a
 * download for each of the two files, Resource and Scene. Asking again for the same files
 * continues that session, while a changed version, address or digest replaces it. Install moves a
 * complete session into Maps, and Forget or the startup wipe drops it from the registry. A
 * loopback server plays the host, and engine ticks drive the downloads.
 */
#include "maps/MapDownloadCache.h"

#include "MapStorageFiles.h"
#include "core/WebRequestModule.h"
#include "core/WebRequestPolicy.h"
#include "maps/MapKeys.h"
#include "maps/MapStorage.h"
#include "platform/core/Engine.h"
#include "platform/core/Prefs.h"
#include "platform/core/Routine.h"
#include "platform/net/HttpClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/MapFileServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
using ob::test::ErrorOf;
using ob::test::LoopbackHttpServer;
using ob::test::MapFileServer;
using ob::test::Read;
using ob::test::Write;

class MapDownloadCacheTest : public ::testing::Test {
protected:
    // The cache, Prefs, web policy and HTTP client are static, so they are cleared before use in
    // case an earlier test left something behind. The web request module joins the engine before a
    // test starts a download.
    MapDownloadCacheTest() {
        ob::HttpClient::Reset();
        WebRequestPolicy::Reset();
        ob::Prefs::Reset();
        engine.AddModule(std::make_unique<WebRequestModule>());
        MapDownloadCache::ResetMemory();
        MapDownloadCache::SetPersistentRoot(persistent);
    }
    // Sessions are dropped before the HTTP client and the task pool that their downloads use, and
    // the pool goes last.
    ~MapDownloadCacheTest() override {
        MapDownloadCache::ResetMemory();
        MapDownloadCache::SetPersistentRoot({});
        ob::Prefs::Reset();
        WebRequestPolicy::Reset();
        ob::HttpClient::Reset();
        ob::TaskPool::Reset();
    }

    // Runs frames until the condition holds, or returns false after 30 seconds of real time.
    // Waiting on the HTTP client between frames lets replies arrive without spinning the
    // processor.
    bool TickUntil(const std::function<bool()>& done) {
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > stopAt) {
                return false;
            }
            engine.Tick(0.01);
            ob::HttpClient::Instance().WaitForActivity(0.005);
        }
        return true;
    }

    ob::test::TempDir temp;
    // Built from temp, so it must stay declared after it. The folder itself is not created here.
    fs::path persistent = temp / "data";
    ob::Engine engine;
    LoopbackHttpServer server;
};

TEST_F(MapDownloadCacheTest, StartupWipesEveryPartialDownloadOfThePreviousRun) {
    Write(persistent / "MapDownloadTemp" / "0123" / "Resource", "partial");
    Write(persistent / "Maps" / "City" / "Resource", "installed");
    // The test keeps its own shared pointer, so the count of 0 further down speaks of the registry
    // and not of the object's lifetime.
    auto leftover = MapDownloadCache::Get("City", "1", server.Url("/r"), server.Url("/s"));
    EXPECT_EQ(MapDownloadCache::SessionCount(), 1u);

    MapDownloadCache::StartupHook().ClearUnfinishedDownloads();
    EXPECT_FALSE(fs::exists(persistent / "MapDownloadTemp"));
    EXPECT_EQ(MapDownloadCache::SessionCount(), 0u);
    EXPECT_EQ(Read(persistent / "Maps" / "City" / "Resource"), "installed");
    // The root is worked out from the path alone, as an absolute and normalised one, so it can be
    // asked for even when the folder has just been deleted.
    EXPECT_EQ(MapDownloadCache::Root(), fs::absolute(persistent / "MapDownloadTemp").lexically_normal());
}

TEST_F(MapDownloadCacheTest, OnlyTheCacheFolderAndItsChildrenAreDeleted) {
    MapDownloadCache::Initialize();
    const fs::path root = MapDownloadCache::Root();
    Write(root / "a" / "Resource", "x");
    Write(temp / "outside" / "keep", "keep");
    // Both links lead out of the cache to a folder with a file in it. A deletion that followed one
    // would take "keep" with it, which the last check would notice.
    fs::create_directory_symlink(temp / "outside", root / "linked");
    Write(root / "b" / "Scene", "x");
    fs::create_directory_symlink(temp / "outside", root / "b" / "inner");

    struct Case {
        const char* name;
        fs::path path;
        std::string error;
    };
    // An empty error means the call succeeds, and a missing child counts as success. The
    // grandchild does not exist either but is still refused, so the place of the path is judged
    // before its existence.
    const Case cases[] = {
        {"a sibling", persistent / "Maps", std::string(MapDownloadCache::InvalidPathText)},
        {"a grandchild", root / "a" / "deeper", std::string(MapDownloadCache::InvalidPathText)},
        {"a linked child", root / "linked", std::string(MapDownloadCache::LinkedDirectoryText)},
        {"a link inside", root / "b", "Linked map files are not supported."},
        {"missing", root / "missing", ""},
        {"a child", root / "a", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { MapDownloadCache::DeleteDirectory(c.path); }), c.error) << c.name;
    }
    EXPECT_FALSE(fs::exists(root / "a"));
    // A refused folder keeps its files: the link inside b stops the deletion with Scene still in
    // place.
    EXPECT_TRUE(fs::exists(root / "b" / "Scene"));
    EXPECT_EQ(Read(temp / "outside" / "keep"), "keep");
}

TEST_F(MapDownloadCacheTest, SessionsContinueForTheSameFilesAndStartOverForNewOnes) {
    // The ID must not be able to lead out of the cache or map folder, so it is refused before a
    // session is made.
    EXPECT_EQ(ErrorOf([&] { MapDownloadCache::Get("../x", "1", "http://a/r", "http://a/s"); }), "Invalid map ID.");

    auto first = MapDownloadCache::Get("City", "1", "http://a/r", "http://a/s");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Directory.parent_path(), MapDownloadCache::Root());
    // The folder name is not the map ID. A replacement session gets a different one, so files of
    // two sessions never mix.
    EXPECT_EQ(first->Directory.filename().string().size(), 32u);
    EXPECT_EQ(first->Resource->Path(), first->Directory / "Resource");
    // Version and the two addresses, joined by newlines, identify the files.
    EXPECT_EQ(first->Signature, "1\nhttp://a/r\nhttp://a/s");
    Write(first->Directory / "Resource", "kept");

    // Same version and addresses: the same session, its folder made again when it went missing.
    EXPECT_EQ(MapDownloadCache::Get("City", "1", "http://a/r", "http://a/s"), first);
    // Losing the folder does not end the session. Get makes it again, and the caller can go on
    // writing to the same paths.
    fs::remove_all(first->Directory);
    EXPECT_EQ(MapDownloadCache::Get("City", "1", "http://a/r", "http://a/s"), first);
    EXPECT_TRUE(fs::is_directory(first->Directory));
    Write(first->Directory / "Resource", "kept");

    // The former host's addresses are the same files.
    WebRequestPolicy::SetHosts("old.example", "new.example");
    auto migrated = MapDownloadCache::Get("Town", std::nullopt, "http://maps.old.example/r", "http://a/s");
    EXPECT_EQ(migrated->Resource->Url(), "https://maps.new.example/r");
    EXPECT_EQ(migrated->Signature, "\nhttps://maps.new.example/r\nhttp://a/s");

    // Another version, another address or another digest: a new folder, the old one deleted.
    const fs::path old = first->Directory;
    auto second = MapDownloadCache::Get("City", "2", "http://a/r", "http://a/s");
    EXPECT_NE(second, first);
    EXPECT_NE(second->Directory, old);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(MapDownloadCache::Find("City"), second);
    // Version and addresses equal those of the second session, so the digest alone must cause the
    // replacement; bytes kept under other expectations cannot be continued.
    MapDownloadCache::Source withDigest{"http://a/r", "http://a/s", ob::Crypto::Sha256Of("r"), std::nullopt};
    auto third = MapDownloadCache::Get("City", "2", withDigest);
    EXPECT_NE(third, second);
    EXPECT_EQ(third->Resource->ExpectedSha256(), ob::Crypto::Sha256Of("r"));

    // Forget drops only the session still registered.
    MapDownloadCache::Forget(second);
    EXPECT_EQ(MapDownloadCache::Find("City"), third);
    MapDownloadCache::Forget(third);
    EXPECT_EQ(MapDownloadCache::Find("City"), nullptr);
}

TEST_F(MapDownloadCacheTest, ARetryInTheSameRunContinuesFromTheKeptBytes) {
    MapFileServer resource(server, "/City/Resource");
    std::string bytes(6000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Neighbouring bytes differ and the pattern repeats only every 256, so a continuation from
        // a slightly wrong offset would change the file and fail the comparison.
        bytes[i] = static_cast<char>(i * 13 + 5);
    }
    resource.SetBytes(bytes);
    resource.SetETag("\"r1\"");
    // Cut after 2500 bytes, then the server fails hard: the download stops with the bytes kept.
    resource.Script({MapFileServer::Answer{.cutAfter = 2500}, MapFileServer::Answer{.status = 404}});
    auto download = [&](const std::shared_ptr<MapDownloadCache::Session>& session) {
        const ob::RoutineHandle handle =
            ob::Routines::Start(session->Resource->Download(nullptr, 1 << 20, nullptr, nullptr, 30, 30, 0.0));
        // True means only that the routine has ended, whether or not the file arrived, so callers
        // check Error or Complete next.
        return TickUntil([&] { return !ob::Routines::IsRunning(handle); });
    };
    auto first = MapDownloadCache::Get("City", "1", resource.Url(), server.Url("/City/Scene"));
    ASSERT_TRUE(download(first));
    EXPECT_EQ(first->Resource->Error().value_or(""), "HTTP 404: map data was not received.");
    EXPECT_EQ(first->Resource->Received(), 2500);

    // The player presses retry: the same session, and only the rest is asked for.
    auto again = MapDownloadCache::Get("City", "1", resource.Url(), server.Url("/City/Scene"));
    ASSERT_EQ(again, first);
    ASSERT_TRUE(download(again));
    EXPECT_TRUE(again->Resource->Complete());
    EXPECT_EQ(Read(again->Resource->Path()), bytes);
    const auto requests = resource.Requests();
    // The cut reply, the 404, and the one request of the second attempt.
    ASSERT_EQ(requests.size(), 3u);
    // Ranges include both ends, so this asks for 5999 - 2500 + 1 = 3500 bytes. If-Range carries
    // the ETag of the kept part, so a server whose file had changed would send it whole rather
    // than a piece that does not fit.
    EXPECT_EQ(requests[2].range, "bytes=2500-5999");
    EXPECT_EQ(requests[2].ifRange, "\"r1\"");
    // 2500 + 3500 = 6000, so no byte was sent twice.
    EXPECT_EQ(resource.BytesSent(), 6000);
}

TEST_F(MapDownloadCacheTest, ASessionIsNotReplacedWhileItsStoreIsStillWriting) {
    MapFileServer resource(server, "/City/Resource");
    resource.SetBytes(std::string(5000, 'r'));
    resource.SetETag("\"r1\"");
    auto session = MapDownloadCache::Get("City", "1", resource.Url(), server.Url("/City/Scene"));
    // Every worker busy holds the store in the queue until they are let go, as a slow disk would.
    // The flag is shared with the busy tasks, so a test that ends early still lets them go instead
    // of leaving them to read a dead stack slot (and the pool's shutdown waiting on them forever).
    auto release = std::make_shared<std::atomic<bool>>(false);
    struct Releaser {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Releaser() { flag->store(true); }
    } releaser{release};
    // Running an empty task to its end first means the workers are counted on a pool already in
    // use.
    ob::TaskPool::Instance().Run([](std::stop_token) {}).Wait();
    const std::size_t workers = ob::TaskPool::Instance().WorkerCount();
    ASSERT_GT(workers, 0u);
    // One blocking task per worker fills the pool. With one fewer, a free worker could finish the
    // store before the checks below.
    for (std::size_t i = 0; i < workers; ++i) {
        ob::TaskPool::Instance().Run([release](std::stop_token) {
            while (!release->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    const ob::RoutineHandle handle =
        ob::Routines::Start(session->Resource->Download(nullptr, 1 << 20, nullptr, nullptr, 30, 30, 0.0));
    // From here the received bytes are waiting to be written, and stay so until release is set.
    ASSERT_TRUE(TickUntil([&] { return session->HasPendingWrite(); }));
    // Version 2 would normally replace the session and delete its folder, but a queued write still
    // needs that folder. Get therefore throws and leaves both the session and the folder as they
    // were.
    EXPECT_EQ(ErrorOf([&] { MapDownloadCache::Get("City", "2", resource.Url(), server.Url("/City/Scene")); }),
              MapDownloadCache::StillWritingText);
    EXPECT_EQ(MapDownloadCache::Find("City"), session);
    EXPECT_TRUE(fs::exists(session->Directory));

    release->store(true);
    ASSERT_TRUE(TickUntil([&] { return !ob::Routines::IsRunning(handle); }));
    EXPECT_EQ(session->Resource->Error().value_or(""), "");
    EXPECT_TRUE(session->Resource->Complete());
    // The same request as before now succeeds, because the write has finished; the caller only has
    // to try again.
    auto next = MapDownloadCache::Get("City", "2", resource.Url(), server.Url("/City/Scene"));
    EXPECT_NE(next, session);
    EXPECT_FALSE(fs::exists(session->Directory));
}

TEST_F(MapDownloadCacheTest, InstallStoresTheKeysOnlyAfterTheMapIsInPlace) {
    // An older version is installed, so a failed update can be seen to leave both its files and
    // its keys alone.
    ob::Prefs::SetInt(MapKeys::Downloaded("City"), 1);
    ob::Prefs::SetString(MapKeys::Version("City"), "1.0");
    Write(persistent / "Maps" / "City" / "Resource", "old resource");
    Write(persistent / "Maps" / "City" / "Scene", "old scene");
    const nlohmann::json entry = {{"IndividualId", "City"}};

    auto session = MapDownloadCache::Get("City", "2.0", "http://a/r", "http://a/s");
    // Neither file has been downloaded yet, so Install must refuse before it touches the installed
    // map.
    EXPECT_EQ(ErrorOf([&] { MapDownloadCache::Install(session, "2.0", entry); }), MapDownloadCache::NotCompleteText);

    // Both files complete (stored the way a finished download leaves them).
    Write(session->Resource->Path(), "new resource");
    // The bytes must be on disk first, and the length given must match them: "new resource" is 12
    // bytes and "new scene" is 9.
    session->Resource->StoreResponse(0, true, true, 12, "\"r\"");
    Write(session->Scene->Path(), "new scene");
    session->Scene->StoreResponse(0, true, false, 9, std::nullopt);
    ASSERT_TRUE(session->Resource->Complete() && session->Scene->Complete());

    // The persistent folder became unusable: nothing changes, the keys included.
    fs::rename(persistent / "Maps", temp / "MapsElsewhere");
    // The link leads to a working folder with the old map in it, so the refusal comes from the
    // link itself and not from a missing path.
    fs::create_directory_symlink(temp / "MapsElsewhere", persistent / "Maps");
    EXPECT_EQ(ErrorOf([&] { MapDownloadCache::Install(session, "2.0", entry); }),
              "Linked map directories are not supported.");
    EXPECT_EQ(ob::Prefs::GetString(MapKeys::Version("City")), "1.0");
    EXPECT_EQ(Read(temp / "MapsElsewhere" / "City" / "Resource"), "old resource");
    // The session stays registered after the failure, so the install can be repeated without
    // downloading again.
    EXPECT_EQ(MapDownloadCache::Find("City"), session);
    fs::remove(persistent / "Maps");
    fs::rename(temp / "MapsElsewhere", persistent / "Maps");

    // The same session is installed once Maps is a real folder again. Files come before keys, so a
    // stored version always speaks of a map that is in place.
    MapDownloadCache::Install(session, "2.0", entry);
    EXPECT_EQ(Read(persistent / "Maps" / "City" / "Resource"), "new resource");
    EXPECT_EQ(Read(persistent / "Maps" / "City" / "Scene"), "new scene");
    EXPECT_EQ(nlohmann::json::parse(Read(persistent / "Maps" / "City" / "entry.json")), entry);
    EXPECT_EQ(ob::Prefs::GetInt(MapKeys::Downloaded("City")), 1);
    EXPECT_EQ(ob::Prefs::GetString(MapKeys::Version("City")), "2.0");
    // Neither the bare ID nor the ID with "Version" added is used as a key; the names come from
    // MapKeys alone.
    EXPECT_FALSE(ob::Prefs::HasKey("City"));
    EXPECT_FALSE(ob::Prefs::HasKey("CityVersion"));
    // After a successful install the session is done and leaves the registry.
    EXPECT_EQ(MapDownloadCache::Find("City"), nullptr);
}

} // namespace
