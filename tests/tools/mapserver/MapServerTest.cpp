/*
 * Drives a real MapServer over loopback sockets and checks what comes back down to the byte. The
 * fixture writes one map file of generated bytes under a temporary root, serves it and keeps the
 * same bytes in memory, so the expected body of a range, a cut or a resume is a substr of them.
 * Requests go through RawRequest, which blocks until the connection ends, so the stall test runs
 * its client on a second thread. Tests also read the server's own records of requests and posts;
 * these build up during a test, so the order of requests matters.
 */
#include "mapserver/MapServer.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "tools/mapserver/RawHttp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace ob::mapserver {
namespace {

using test::RawAnswer;
using test::RawRequest;

// 1048593 bytes. The odd 17 past 1 MiB means that reading in blocks of any power of two from 2
// bytes to 1 MiB ends with a partly filled block.
constexpr std::uint64_t FileBytes = 1024 * 1024 + 17;
const std::string FilePath = "/plain/Resource";

// Pseudo-random bytes that depend on nothing but `size` and `seed`, so a test can build the
// expected body again instead of storing it. Unsigned arithmetic wraps at 32 bits, which the
// generator relies on.
std::string Pattern(std::uint64_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest byte comes round every 256 steps, and a body shifted by 256 bytes would then
        // compare equal.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Creates missing parent folders and replaces an existing file. The stream is closed on return, so
// a request sent afterwards reads the finished file.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Polls `condition` for up to `seconds` of real time.
template <typename Condition> bool WaitFor(Condition condition, double seconds = 10.0) {
    // The steady clock keeps the limit right even if the system time is set while a test waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so it runs at least once and a result that is
    // already true never counts as a timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A root with one map file, served on a free loopback port.
class MapServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is a sub-folder of the temporary folder, which leaves room beside it for files
        // that the server must not hand out.
        root = dir / "root";
        contents = Pattern(FileBytes, 1);
        WriteFile(root / "plain" / "Resource", contents);
        server = std::make_unique<MapServer>(MapServerOptions{root});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // server that did not start.
        ASSERT_EQ(server->Start(), "");
    }

    RawAnswer Get(const std::string& target, const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        return RawRequest(server->Port(), "GET", target, headers);
    }

    // Members are destroyed in reverse order, so the server goes first, while the folder object it
    // serves from still exists. Keep `server` declared after `dir`.
    ob::test::TempDir dir;
    std::filesystem::path root;
    std::string contents;
    std::unique_ptr<MapServer> server;
};

TEST_F(MapServerTest, ServesOneByteRangePerRequest) {
    const std::string size = std::to_string(FileBytes);
    struct Case {
        std::string range; // empty: no Range header
        int status;
        // Compared with what Header() gives, which is an empty string for a header that was not
        // sent. An empty value here therefore demands that the answer has no Content-Range.
        std::string contentRange;
        std::uint64_t first;
        std::uint64_t length;
    };
    const Case cases[] = {
        {"", 200, "", 0, FileBytes},
        {"bytes=0-99", 206, "bytes 0-99/" + size, 0, 100},
        {"bytes=1000-", 206, "bytes 1000-" + std::to_string(FileBytes - 1) + "/" + size, 1000, FileBytes - 1000},
        {"bytes=-10", 206, "bytes " + std::to_string(FileBytes - 10) + "-" + std::to_string(FileBytes - 1) + "/" + size,
         FileBytes - 10, 10},
        {"bytes=5-99999999", 206, "bytes 5-" + std::to_string(FileBytes - 1) + "/" + size, 5, FileBytes - 5},
        {"bytes=" + size + "-", 416, "bytes */" + size, 0, 0},
        {"bytes=99999999-99999999", 416, "bytes */" + size, 0, 0},
        {"bytes=0-1,5-6", 200, "", 0, FileBytes}, // several ranges: the whole file, not a multipart body
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!c.range.empty()) {
            headers.emplace_back("Range", c.range);
        }
        const RawAnswer answer = Get(FilePath, headers);
        EXPECT_EQ(answer.status, c.status) << c.range;
        EXPECT_EQ(answer.Header("content-range"), c.contentRange) << c.range;
        EXPECT_EQ(answer.Header("accept-ranges"), "bytes") << c.range;
        // For the 416 cases first and length are both 0, so this also requires that a refused
        // range comes without a body.
        EXPECT_EQ(answer.body, contents.substr(c.first, c.length)) << c.range;
        if (c.status != 416) {
            EXPECT_EQ(answer.Header("content-length"), std::to_string(c.length)) << c.range;
        }
    }
    // HEAD answers as GET would, without a body.
    const RawAnswer head = RawRequest(server->Port(), "HEAD", FilePath, {{"Range", "bytes=10-19"}});
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.Header("content-length"), "10");
    EXPECT_EQ(head.Header("content-range"), "bytes 10-19/" + size);
    EXPECT_EQ(head.body, "");
}

TEST_F(MapServerTest, IfRangeGivesThePartOnlyForTheCurrentFile) {
    // A file last changed long ago, so that its date is a strong validator too.
    timeval past[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    // Sets both the access and the modification time, with no fraction of a second, so the HTTP
    // date, which has whole seconds, states the time exactly.
    ASSERT_EQ(::utimes((root / "plain" / "Resource").c_str(), past), 0);
    const RawAnswer whole = Get(FilePath);
    const std::string etag = whole.Header("etag");
    ASSERT_FALSE(etag.empty());
    EXPECT_EQ(etag.front(), '"'); // strong
    EXPECT_EQ(whole.Header("last-modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
    struct Case {
        std::string ifRange;
        int status;
    };
    // The part is sent when the validator matches exactly and strongly. The same tag marked weak
    // with W/ does not match, and a date one day later than the file's does not either: the date
    // is compared for equality, not as "unchanged since".
    const Case cases[] = {
        {etag, 206},
        {"\"another\"", 200},
        {"W/" + etag, 200},
        {whole.Header("last-modified"), 206},
        {"Wed, 15 Nov 2023 22:13:20 GMT", 200},
    };
    for (const Case& c : cases) {
        const RawAnswer answer = Get(FilePath, {{"Range", "bytes=100-199"}, {"If-Range", c.ifRange}});
        EXPECT_EQ(answer.status, c.status) << c.ifRange;
        EXPECT_EQ(answer.body, c.status == 206 ? contents.substr(100, 100) : contents) << c.ifRange;
    }
    // A file changed within the last minute: its date cannot tell two versions apart, so the whole
    // file comes.
    WriteFile(root / "plain" / "Fresh", "fresh bytes");
    const RawAnswer fresh = Get("/plain/Fresh");
    // The date sent back is the very one the server just gave, so a plain comparison would match
    // and yield two bytes with 206. The file's recent change is what has to prevent that.
    const RawAnswer byDate = Get("/plain/Fresh", {{"Range", "bytes=0-1"}, {"If-Range", fresh.Header("last-modified")}});
    EXPECT_EQ(byDate.status, 200);
    EXPECT_EQ(byDate.body, "fresh bytes");
}

TEST_F(MapServerTest, RefusesPathsThatClimbOutOfTheRoot) {
    WriteFile(dir / "secret.txt", "secret");
    WriteFile(dir / "outside" / "file.txt", "outside");
    // Three links lead outside: by absolute path, by a path relative to the link's own folder, and
    // through a linked folder with an ordinary file name after it. The last shows that checking
    // the final path component alone would not be enough.
    std::filesystem::create_symlink(dir / "secret.txt", root / "absolute-link");
    std::filesystem::create_symlink("../secret.txt", root / "relative-link-out");
    std::filesystem::create_symlink(dir / "outside", root / "folder-link");
    std::filesystem::create_symlink("plain/Resource", root / "inside-link");
    // Opening a pipe for reading normally blocks until someone opens it for writing, so a server
    // that tried would hang this request until the client's receive timeout.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    struct Case {
        std::string target;
        int status;
    };
    // The statuses differ by kind: 403 for a path that climbs or resolves outside, 400 for an
    // encoded NUL or backslash, 404 for what is missing or is no regular file. RawRequest sends
    // the targets unchanged, so the dots and escapes reach the server as written here.
    const Case cases[] = {
        {"/../secret.txt", 403},
        {"/plain/../../secret.txt", 403},
        {"/plain/../plain/Resource", 403}, // no ".." at all, even one that stays inside
        {"/%2e%2e/secret.txt", 403},       // decoded before the check
        {"/..%2fsecret.txt", 403},
        {"/absolute-link", 403},
        {"/relative-link-out", 403},
        {"/folder-link/file.txt", 403},
        {"/plain%00/Resource", 400},
        {"/plain%5cResource", 400},
        {"/pipe", 404}, // never opened for reading, so no writer is awaited
        {"/plain", 404},
        {"/", 404},
        {"/missing", 404},
        {"/inside-link", 200}, // a link that stays inside is followed
    };
    for (const Case& c : cases) {
        const RawAnswer answer = Get(c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        // Several targets contain this word themselves, so besides the file's contents this
        // catches an error body that repeats the requested path.
        EXPECT_EQ(answer.body.find("secret"), std::string::npos) << c.target;
        EXPECT_EQ(answer.body.find("outside"), std::string::npos) << c.target;
    }
}

TEST_F(MapServerTest, StrongETagsSurviveRestartsAndChangeWithTheFile) {
    const std::string first = Get(FilePath).Header("etag");
    ASSERT_EQ(first.front(), '"');
    // The tag has to come from the file and not from a value made at start-up; otherwise a
    // download interrupted by a restart could not be resumed with If-Range.
    ASSERT_EQ(server->Restart(), "");
    EXPECT_EQ(Get(FilePath).Header("etag"), first);
    // Another server process over the same root, as after the program is started again.
    server.reset();
    MapServer again(MapServerOptions{root});
    ASSERT_EQ(again.Start(), "");
    EXPECT_EQ(RawRequest(again.Port(), "GET", FilePath).Header("etag"), first);
    EXPECT_EQ(RawRequest(again.Port(), "GET", "/OblimarVersions.json").Header("etag"),
              RawRequest(again.Port(), "GET", "/OblimarVersions.json").Header("etag"));
    // The map rebuilt with the same size, written beside and moved over as build tools do.
    WriteFile(root / "plain" / "Resource.new", Pattern(FileBytes, 2));
    // Renaming within one folder swaps the file in one step, so a request sees either the old map
    // or the new one, never a half-written mixture.
    std::filesystem::rename(root / "plain" / "Resource.new", root / "plain" / "Resource");
    const RawAnswer rebuilt = RawRequest(again.Port(), "GET", FilePath);
    EXPECT_NE(rebuilt.Header("etag"), first);
    EXPECT_EQ(rebuilt.body, Pattern(FileBytes, 2));
    // A resume against the old tag gets the new file whole.
    const RawAnswer resumed = RawRequest(again.Port(), "GET", FilePath, {{"Range", "bytes=10-"}, {"If-Range", first}});
    EXPECT_EQ(resumed.status, 200);
    EXPECT_EQ(resumed.body.size(), FileBytes);
}

TEST_F(MapServerTest, NeverCompressesABody) {
    // Ten thousand equal letters shrink to almost nothing under gzip, so a server that compressed
    // when it paid off would do so here.
    WriteFile(root / "text.json", std::string(10000, 'a'));
    for (const std::string target : {"/text.json", "/OblimarVersions.json", "/mapsbackend/mapsStr.json"}) {
        const RawAnswer plain = Get(target);
        const RawAnswer asked = Get(target, {{"Accept-Encoding", "gzip, deflate, br"}});
        EXPECT_EQ(asked.status, 200) << target;
        EXPECT_FALSE(asked.Has("content-encoding")) << target;
        EXPECT_EQ(asked.body, plain.body) << target;
    }
}

TEST_F(MapServerTest, ProbeAnswers204WithoutABody) {
    for (const char* method : {"GET", "HEAD"}) {
        const RawAnswer answer = RawRequest(server->Port(), method, "/generate_204");
        EXPECT_EQ(answer.status, 204) << method;
        EXPECT_EQ(answer.body, "") << method;
    }
}

TEST_F(MapServerTest, CountsDownloadPostsAndTheCatalogueShowsThem) {
    WriteFile(root / "plain" / "entry.json", R"({"IndividualId": "plain", "UrlAssetsAndroid": "Resource"})");
    const std::string form = "application/x-www-form-urlencoded";
    EXPECT_EQ(RawRequest(server->Port(), "POST", "/mapsbackend/MapsManager.php", {{"Content-Type", form}}, "map=plain")
                  .status,
              200);
    // Each part opens with "--" and the boundary, here b, and the last line adds a second "--". An
    // empty line parts the field's headers from its value, as multipart requires.
    const std::string multipart = "--b\r\nContent-Disposition: form-data; name=\"map\"\r\n\r\nplain\r\n--b--\r\n";
    EXPECT_EQ(RawRequest(server->Port(), "POST", "/mapsbackend/MapsManager.php",
                         {{"Content-Type", "multipart/form-data; boundary=b"}}, multipart)
                  .status,
              200);
    EXPECT_EQ(
        RawRequest(server->Port(), "POST", "/mapsbackend/other.php", {{"Content-Type", form}}, "map=plain").status,
        404);
    EXPECT_EQ(Get("/mapsbackend/MapsManager.php").status, 404);
    EXPECT_EQ(RawRequest(server->Port(), "PUT", FilePath, {}, "x").status, 405);
    // Two forms were accepted. The POST to another script, the GET on the counting address and the
    // PUT were refused and must leave the count alone.
    EXPECT_EQ(server->PostCount(), 2);
    EXPECT_EQ(server->PostedMaps(), (std::vector<std::string>{"plain", "plain"}));
    const nlohmann::json catalogue = nlohmann::json::parse(Get("/mapsbackend/mapsStr.json").body);
    // The posted name is both the map's folder and its IndividualId here, so this test does not
    // tell which of the two the count is matched by.
    EXPECT_EQ(catalogue["maps"][0]["Downloads"], 2);
}

TEST_F(MapServerTest, MakesUpTheVersionListAndCatalogueWhenTheRootHasNone) {
    // Holds the three kinds of address the catalogue must handle: a bare name is taken from the
    // entry's own folder, a leading slash from the server's root, and a full URL is left as it is.
    WriteFile(root / "plain" / "entry.json", R"({"IndividualId": "plain", "UrlScreens": "preview.png",
        "UrlAssetsAndroid": "Resource", "UrlSceneAndroid": "/plain/Scene", "UrlAssetsIos": "https://elsewhere.test/a",
        "Sha256AssetsAndroid": "00ff", "MapVersion": "1.0"})");
    // This entry already has a "versions" list, while the others are bare objects. Both shapes
    // must come out with the fields under versions[0].
    WriteFile(root / "a map" / "entry.json", R"({"versions": [{"IndividualId": "spaced", "UrlScreens": "p.png"}]})");
    WriteFile(root / "broken" / "entry.json", "{not json");
    WriteFile(root / "no-entry" / "Resource", "x");
    WriteFile(root / "nested" / "built" / "entry.json", R"({"IndividualId": "nested", "UrlScreens": "p.png"})");
    // Four folders down is past the depth the search goes to, whereas nested/built, two down, is
    // still found.
    WriteFile(root / "a" / "b" / "c" / "d" / "entry.json", R"({"IndividualId": "too-deep"})");
    WriteFile(dir / "outside-map" / "entry.json", R"({"IndividualId": "outside"})");
    std::filesystem::create_symlink(dir / "outside-map", root / "linked-out");
    const std::string base = server->BaseUrl();

    const nlohmann::json versions = nlohmann::json::parse(Get("/OblimarVersions.json").body);
    for (const char* platform : {"Android", "iOS"}) {
        EXPECT_EQ(versions[platform]["StableVersions"], nlohmann::json::array({std::string(ob::BuildInfo::Version())}));
        EXPECT_EQ(versions[platform]["TestingVersions"], nlohmann::json::array());
    }

    // Capturing starts before the catalogue is requested, because the broken entry is reported
    // while the catalogue is being built.
    ob::test::LogCapture log;
    const nlohmann::json catalogue = nlohmann::json::parse(Get("/mapsbackend/mapsStr.json").body);
    EXPECT_EQ(catalogue["sortbydownloads"], false);
    // In folder-name order; the broken, the entry-less and the one linked from outside left out.
    // Maps may sit in sub-folders, down to a depth.
    ASSERT_EQ(catalogue["maps"].size(), 3u);
    const nlohmann::json& spaced = catalogue["maps"][0]["versions"][0];
    // The space in the folder name is percent-encoded, since the address has to be usable in a
    // request as it stands.
    EXPECT_EQ(spaced["UrlScreens"], base + "a%20map/p.png");
    const nlohmann::json& plain = catalogue["maps"][2]["versions"][0];
    EXPECT_EQ(catalogue["maps"][1]["versions"][0]["UrlScreens"], base + "nested/built/p.png");
    EXPECT_EQ(plain["UrlScreens"], base + "plain/preview.png");
    EXPECT_EQ(plain["UrlAssetsAndroid"], base + "plain/Resource");
    EXPECT_EQ(plain["UrlSceneAndroid"], base + "plain/Scene");
    EXPECT_EQ(plain["UrlAssetsIos"], "https://elsewhere.test/a");
    EXPECT_EQ(plain["Sha256AssetsAndroid"], "00ff");
    EXPECT_EQ(catalogue["maps"][2]["Downloads"], 0);
    EXPECT_TRUE(log.Contains("broken/entry.json"));
    // The addresses it hands out are served.
    EXPECT_EQ(Get("/plain/Resource").body, contents);

    // Files of those names in the root win over the made-up ones.
    WriteFile(root / "OblimarVersions.json", R"({"Android": {"StableVersions": ["9.9"], "TestingVersions": []}})");
    WriteFile(root / "mapsbackend" / "mapsStr.json", R"({"maps": []})");
    // Compared as text rather than as parsed JSON: a file from the root is passed on byte for
    // byte.
    EXPECT_EQ(Get("/OblimarVersions.json").body, R"({"Android": {"StableVersions": ["9.9"], "TestingVersions": []}})");
    EXPECT_EQ(Get("/mapsbackend/mapsStr.json").body, R"({"maps": []})");
}

TEST_F(MapServerTest, CutClosesTheNextAnswerAfterItsBytes) {
    // Two controls wait for the same path and are used up in the order they were set. The leading
    // slash makes no difference: this one and the next name the same file.
    server->CutNextAnswer("plain/Resource", 300000);
    server->CutNextAnswer(FilePath, 1000);
    const RawAnswer cut = Get(FilePath);
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.Header("content-length"), std::to_string(FileBytes)); // announced whole, then cut
    EXPECT_EQ(cut.body, contents.substr(0, 300000));
    // The next control of the path acts on the ranged answer that resumes it.
    const RawAnswer resumedCut = Get(FilePath, {{"Range", "bytes=300000-"}});
    EXPECT_EQ(resumedCut.status, 206);
    // The limit counts the bytes of this answer, not positions in the file: 1000 bytes from offset
    // 300000 end at 300999, so the next resume starts at 301000.
    EXPECT_EQ(resumedCut.body, contents.substr(300000, 1000));
    const RawAnswer whole = Get(FilePath, {{"Range", "bytes=301000-"}});
    EXPECT_EQ(whole.body, contents.substr(301000));
    // A cut at or past the end leaves the answer whole; HEAD takes no control.
    server->CutNextAnswer(FilePath, FileBytes);
    // Sent between setting the control and the GET. The HEAD must neither use the control up nor
    // be changed by it.
    EXPECT_EQ(RawRequest(server->Port(), "HEAD", FilePath).status, 200);
    EXPECT_EQ(Get(FilePath).body, contents);

    const std::vector<RequestRecord> requests = server->Requests();
    // Four GETs and one HEAD, recorded in the order they were made, so the indexes below follow
    // the calls above.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_TRUE(requests[0].cut);
    EXPECT_EQ(requests[0].bodyBytes, 300000u);
    EXPECT_EQ(requests[1].range, "bytes=300000-");
    EXPECT_TRUE(requests[1].cut);
    EXPECT_EQ(requests[1].status, 206);
    EXPECT_FALSE(requests[2].cut);
    EXPECT_EQ(requests[2].bodyBytes, FileBytes - 301000);
    EXPECT_EQ(requests[3].method, "HEAD");
    EXPECT_FALSE(requests[4].cut);
    EXPECT_EQ(server->RequestCount(FilePath), 5);
}

TEST_F(MapServerTest, StallHoldsTheAnswerUntilReleasedOrStopped) {
    server->StallNextAnswer(FilePath, 4096);
    // If an assertion below fails early, the future's destructor still waits for this request. The
    // receive timeout in RawRequest keeps that wait from lasting forever.
    auto stalled = std::async(std::launch::async, [&] { return Get(FilePath); });
    ASSERT_TRUE(WaitFor([&] {
        const auto requests = server->Requests();
        return !requests.empty() && requests.back().stalled;
    }));
    EXPECT_EQ(server->Requests().back().bodyBytes, 4096u);
    // Other requests go on meanwhile.
    EXPECT_EQ(Get("/generate_204").status, 204);
    // A zero wait just asks for the state: the client has its 4096 bytes but is still reading, as
    // the connection is open.
    EXPECT_EQ(stalled.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    server->ReleaseStalls();
    const RawAnswer released = stalled.get();
    // Releasing ends the answer where it stood; the remaining bytes are not sent after all.
    EXPECT_EQ(released.body, contents.substr(0, 4096));

    // Stopping the server ends a stall too, and the server comes back on its port.
    const int port = server->Port();
    server->StallNextAnswer(FilePath, 0);
    auto held = std::async(std::launch::async, [&] { return Get(FilePath); });
    // Earlier requests are already on record, so back() has an element to read even before the
    // held one arrives.
    ASSERT_TRUE(WaitFor([&] { return server->Requests().back().stalled; }));
    server->Stop();
    EXPECT_FALSE(server->IsRunning());
    EXPECT_EQ(held.get().body, "");
    // With the listening socket gone the connection itself is refused, which is a different
    // outcome from an accepted request that gets no answer.
    EXPECT_FALSE(RawRequest(port, "GET", FilePath).connected);
    ASSERT_EQ(server->Restart(), "");
    EXPECT_EQ(server->Port(), port);
    EXPECT_EQ(Get(FilePath).body, contents);
}

TEST(MapServer, StartFailsClearlyWithoutARootOrAPort) {
    ob::test::TempDir dir;
    MapServer missing(MapServerOptions{dir / "missing"});
    EXPECT_NE(missing.Start().find("not a readable folder"), std::string::npos);
    EXPECT_FALSE(missing.IsRunning());

    MapServer first(MapServerOptions{dir.Path()});
    ASSERT_EQ(first.Start(), "");
    // Asks for the port the first server is listening on, which makes the failure certain without
    // relying on a fixed port number.
    MapServer second(MapServerOptions{dir.Path(), first.Port()});
    EXPECT_NE(second.Start().find("cannot listen"), std::string::npos);
    // Starting a running server is reported as an error and does not replace it.
    EXPECT_NE(first.Start().find("already running"), std::string::npos);
}

} // namespace
} // namespace ob::mapserver
