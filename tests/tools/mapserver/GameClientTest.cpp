/*
 * Runs the HTTP client and the map server against each other in one process, over real
 * connections. One test cuts a download short and resumes it into the same file, then reads the
 * server's request records to see what was sent; the other covers the connectivity probe and the
 * download counter. Each server is declared after its temporary folder, so it is destroyed before
 * the folder is removed.
 */
#include "mapserver/MapServer.h"

#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace ob::mapserver {
namespace {

// Real-time bound on one request of these tests.
constexpr double RequestSeconds = 20.0;

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The game's own HTTP client (libcurl) against the map server, as the map download will use them.
TEST(GameClient, ResumesACutDownloadWhereItStopped) {
    ob::test::TempDir dir;
    std::string contents(3 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) {
        // Varied bytes make a misplaced or repeated piece visible. For i = 1 this is 7919 >> 3 =
        // 989, whose low byte is 221.
        contents[i] = static_cast<char>((i * 7919) >> 3);
    }
    std::filesystem::create_directories(dir / "root" / "plain");
    std::ofstream(dir / "root" / "plain" / "Resource", std::ios::binary) << contents;
    MapServer server(MapServerOptions{dir / "root"});
    ASSERT_EQ(server.Start(), "");
    HttpClient client;
    const std::filesystem::path partial = dir / "Resource.part";
    constexpr std::int64_t CutAt = 1234567;

    // Set before the request starts, and used up by it: the second request is answered in full.
    server.CutNextAnswer("plain/Resource", CutAt);
    auto first = HttpRequest::Create(server.Url("plain/Resource"));
    first->SetRange(0, static_cast<std::int64_t>(contents.size()) - 1);
    first->SetFileSink(partial);
    ASSERT_TRUE(client.Start(first));
    ASSERT_TRUE(client.Wait(first, RequestSeconds));
    EXPECT_EQ(first->State(), HttpState::Failed); // the connection closed before the announced length
    EXPECT_EQ(first->StatusCode(), 206);
    EXPECT_EQ(std::filesystem::file_size(partial), static_cast<std::uintmax_t>(CutAt));
    const std::string etag = first->ResponseHeader("ETag").value_or("");
    ASSERT_FALSE(etag.empty());

    auto rest = HttpRequest::Create(server.Url("plain/Resource"));
    rest->SetRange(CutAt);
    // Ties the resume to the same file version. Had the file changed, the server would answer with
    // the whole of it, which must not be appended to the old part.
    rest->SetHeader("If-Range", etag);
    // Byte offsets refer to the uncompressed file, so no content coding may be applied.
    rest->SetHeader("Accept-Encoding", "identity");
    rest->SetFileSink(partial, true);
    ASSERT_TRUE(client.Start(rest));
    ASSERT_TRUE(client.Wait(rest, RequestSeconds));
    EXPECT_EQ(rest->State(), HttpState::Succeeded);
    EXPECT_EQ(rest->StatusCode(), 206);
    EXPECT_EQ(ReadFile(partial), contents);

    const std::vector<RequestRecord> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].cut);
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(CutAt) + "-");
    EXPECT_EQ(requests[1].ifRange, etag);
    // 1,234,567 + 1,911,166 = 3,145,733 bytes.
    EXPECT_EQ(requests[0].bodyBytes + requests[1].bodyBytes, contents.size()); // no byte sent twice
}

TEST(GameClient, ProbeAndDownloadCounterAnswerTheGamesRequests) {
    ob::test::TempDir dir;
    // The root is empty, so neither answer can come from a file.
    MapServer server(MapServerOptions{dir.Path()});
    ASSERT_EQ(server.Start(), "");
    HttpClient client;
    auto probe = HttpRequest::Create(server.Url("generate_204"), HttpMethod::Head);
    ASSERT_TRUE(client.Start(probe));
    ASSERT_TRUE(client.Wait(probe, RequestSeconds));
    EXPECT_EQ(probe->State(), HttpState::Succeeded);
    EXPECT_EQ(probe->StatusCode(), 204);

    auto post = HttpRequest::Create(server.Url("mapsbackend/MapsManager.php"));
    // The space and the ampersand must survive form encoding and decoding.
    post->AddFormField("map", "plain map&co");
    ASSERT_TRUE(client.Start(post));
    ASSERT_TRUE(client.Wait(post, RequestSeconds));
    EXPECT_EQ(post->StatusCode(), 200);
    EXPECT_EQ(server.PostedMaps(), std::vector<std::string>{"plain map&co"});
}

} // namespace
} // namespace ob::mapserver
