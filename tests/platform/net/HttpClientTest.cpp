/*
 * Runs the HTTP client against servers on the loopback interface and checks how requests end:
 * state, error, status, body and byte counts. Most tests register a path, configure a request and
 * let the fixture start it and wait. Those that must look at a running request start it themselves
 * and poll until it reaches the wanted point. A response with an error status still counts as
 * success, while Failed and Aborted mean the exchange itself broke off or was refused.
 */
#include "platform/net/HttpClient.h"

#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace ob {
namespace {

using test::LoopbackHttpServer;

// Every byte value, in an order that makes an off-by-one slice visible.
std::string PatternBytes(std::size_t count) {
    // A small linear congruential generator with a fixed seed, so equal counts give equal bytes
    // and a shorter result is the start of a longer one. The top byte is used because the low bits
    // of such a generator repeat after short periods. The unsigned arithmetic is meant to wrap.
    std::string bytes(count, '\0');
    std::uint32_t state = 0x9e3779b9u;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A file that cannot be opened reads as an empty string, so an expected empty result does not
// prove that the file exists.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    // The temporary stream replaces any earlier content and closes at the end of the statement, so
    // the bytes are in the file before the client opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a server handler saw, for the test to read. Handlers run on the server's threads and stay
// registered until the fixture's server stops, after the test body's locals are gone, so a handler
// holds its share of this (and copies of anything else it reads), never a reference into the test.
template <typename T> struct Seen {
    std::mutex mutex;
    T value;
};

// Finds a port that refuses connections: binds to port 0 so that the system picks a free one,
// reads the number back, and closes the socket without ever listening on it.
int ClosedPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    // The port is stored in network byte order.
    return ntohs(address.sin_port);
}

class HttpClientTest : public ::testing::Test {
protected:
    // Starts the request and waits up to 20 s. Failures are recorded without leaving, because the
    // function has to return the request, whose state the caller then checks.
    std::shared_ptr<HttpRequest> Run(const std::shared_ptr<HttpRequest>& request) {
        client.Start(request);
        EXPECT_TRUE(client.Wait(request, 20.0)) << "still " << HttpStateName(request->State());
        return request;
    }
    std::shared_ptr<HttpRequest> Get(std::string_view path) { return Run(HttpRequest::Create(server.Url(path))); }

    // Polls the client until `condition` holds; false after 20 s of real time.
    bool PollUntil(const std::function<bool()>& condition) {
        // The steady clock is independent of the clock a test may give the client, so the limit
        // holds even while that one stands still.
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the first poll and again after each one. The short wait
        // keeps the loop from spinning.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > stopAt) {
                return false;
            }
            client.Poll();
            client.WaitForActivity(0.01);
        }
        return true;
    }

    // Members are destroyed in reverse order, so the client is gone before the server stops.
    LoopbackHttpServer server;
    HttpClient client;
    test::TempDir temp;
};

TEST_F(HttpClientTest, GetSendsHeadersAndReturnsBodyStatusAndHeaders) {
    auto seen = std::make_shared<Seen<httplib::Headers>>();
    server.Get("/hello", [seen](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(seen->mutex);
        seen->value = request.headers;
        response.set_header("X-Served-By", "loopback");
        response.set_content("hello", "text/plain");
    });
    auto request = HttpRequest::Create(server.Url("/hello"));
    request->SetHeader("X-Game-Token", "abc 123");
    Run(request);

    EXPECT_EQ(request->State(), HttpState::Succeeded);
    EXPECT_EQ(request->Error(), HttpError::None);
    EXPECT_EQ(request->StatusCode(), 200);
    EXPECT_EQ(request->Body(), "hello");
    EXPECT_TRUE(request->HeadersReceived());
    // Header names are matched without regard to case: the server sent X-Served-By.
    EXPECT_EQ(request->ResponseHeader("x-served-by"), "loopback");
    EXPECT_EQ(request->ResponseHeader("CONTENT-TYPE"), "text/plain");
    EXPECT_EQ(request->ExpectedLength(), 5);
    EXPECT_EQ(request->BytesReceived(), 5);
    EXPECT_DOUBLE_EQ(request->Progress(), 1.0);

    // The handler wrote on a server thread, so its record is read under the same mutex even though
    // the response has arrived.
    std::lock_guard lock(seen->mutex);
    const httplib::Headers& headers = seen->value;
    auto header = [&](const char* name) { return headers.count(name) ? headers.find(name)->second : "<absent>"; };
    EXPECT_EQ(header("X-Game-Token"), "abc 123");
    EXPECT_EQ(header("User-Agent"), "Oblimar");
    // No compression is offered, so body sizes and announced lengths can be compared directly.
    EXPECT_EQ(header("Accept-Encoding"), "<absent>");
}

TEST_F(HttpClientTest, ErrorStatusIsAResultNotATransportFailure) {
    // No handler is registered for this path, so the server answers 404. An answer arrived, so the
    // request succeeded; HasSuccessStatus is what judges the status.
    auto request = Get("/nowhere");
    EXPECT_EQ(request->State(), HttpState::Succeeded);
    EXPECT_EQ(request->Error(), HttpError::None);
    EXPECT_EQ(request->StatusCode(), 404);
    EXPECT_FALSE(request->HasSuccessStatus());
}

TEST_F(HttpClientTest, HeadReportsLengthWithoutBody) {
    server.ServeBytes("/map", PatternBytes(1000));
    auto request = Run(HttpRequest::Create(server.Url("/map"), HttpMethod::Head));
    EXPECT_EQ(request->State(), HttpState::Succeeded);
    EXPECT_EQ(request->StatusCode(), 200);
    // The announced length describes the body that a GET would return, so here 1000 expected and 0
    // received is a complete response.
    EXPECT_EQ(request->ExpectedLength(), 1000);
    EXPECT_EQ(request->ResponseHeader("accept-ranges"), "bytes");
    EXPECT_EQ(request->BytesReceived(), 0);
    EXPECT_TRUE(request->Body().empty());
}

TEST_F(HttpClientTest, PostSendsUrlEncodedForm) {
    struct Form {
        httplib::Params params;
        std::string contentType;
    };
    auto seen = std::make_shared<Seen<Form>>();
    server.Post("/form", [seen](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(seen->mutex);
        seen->value.params = request.params;
        seen->value.contentType = request.get_header_value("Content-Type");
        response.set_content("ok", "text/plain");
    });
    // The method is never set; adding form fields is what turns the request into a POST.
    auto request = HttpRequest::Create(server.Url("/form"));
    request->AddFormField("player", "Jöns & Co");
    // These characters have meanings of their own in the encoding. An unescaped + would arrive as
    // a space, and an unescaped & would split the value.
    request->AddFormField("query", "a=b+c d/%");
    request->AddFormField("empty", "");
    Run(request);

    EXPECT_EQ(request->StatusCode(), 200);
    EXPECT_EQ(request->Method(), HttpMethod::Post);
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->value.contentType, "application/x-www-form-urlencoded");
    const httplib::Params expected{{"empty", ""}, {"player", "Jöns & Co"}, {"query", "a=b+c d/%"}};
    EXPECT_EQ(seen->value.params, expected);
}

TEST_F(HttpClientTest, RangeRequestsAreByteExact) {
    const std::string data = PatternBytes(1000);
    server.ServeBytes("/map", data);
    struct Case {
        std::int64_t first;
        // Inclusive, so 10 to 19 is ten bytes; -1 leaves the end open.
        std::int64_t last;
        int status;
        std::string body;
        std::string contentRange;
    };
    // An end beyond the data is cut back: 500 to 5000 yields bytes 500 to 999. A start of 1000 is
    // one past the last byte and gives 416 without a body.
    const Case cases[] = {
        {10, 19, 206, data.substr(10, 10), "bytes 10-19/1000"},
        {990, -1, 206, data.substr(990), "bytes 990-999/1000"},
        {0, -1, 206, data, "bytes 0-999/1000"},
        {500, 5000, 206, data.substr(500), "bytes 500-999/1000"},
        {1000, -1, 416, "", "bytes */1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HttpRangeValue(c.first, c.last));
        auto request = HttpRequest::Create(server.Url("/map"));
        request->SetRange(c.first, c.last);
        Run(request);
        EXPECT_EQ(request->State(), HttpState::Succeeded);
        EXPECT_EQ(request->StatusCode(), c.status);
        // Compared inside EXPECT_TRUE so that a failure prints the size and not the binary data.
        EXPECT_TRUE(request->Body() == c.body) << "body of " << request->Body().size() << " bytes";
        EXPECT_EQ(request->ResponseHeader("Content-Range"), c.contentRange);
        // The length expected is that of the part requested, not the 1000 bytes of the whole.
        EXPECT_EQ(request->ExpectedLength(), static_cast<std::int64_t>(c.body.size()));
    }
}

TEST_F(HttpClientTest, ExpectedLengthComesFromContentRangeWhenLengthIsNotAnnounced) {
    server.Get("/part", [](const httplib::Request&, httplib::Response& response) {
        response.status = 206;
        response.set_header("Content-Range", "bytes 100-199/1000");
        // Chunked transfer carries no Content-Length, so the length can only come from the range:
        // 199 - 100 + 1 = 100.
        response.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
            sink.write(std::string(100, 'x').data(), 100);
            sink.done();
            return true;
        });
    });
    auto request = Get("/part");
    EXPECT_EQ(request->StatusCode(), 206);
    EXPECT_FALSE(request->ResponseHeader("Content-Length").has_value());
    EXPECT_EQ(request->ExpectedLength(), 100);
    EXPECT_EQ(request->BytesReceived(), 100);
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTheRequestsLimit) {
    // The three hops use an absolute URL, an absolute path and a relative name, so each form of
    // Location has to be resolved.
    server.ServeRedirect("/r3", server.Url("/r2"));
    server.ServeRedirect("/r2", "/r1", 301);
    server.ServeRedirect("/r1", "final", 307);
    server.Get("/final", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("arrived", "text/plain");
    });
    struct Case {
        int maxRedirects;
        HttpState state;
        HttpError error;
        int status;
    };
    // Reaching /final takes three redirects. With a limit of 2 the request stops at the 307 from
    // /r1; with 0 it stops at the 302 from /r3 itself.
    const Case cases[] = {
        {3, HttpState::Succeeded, HttpError::None, 200},
        {2, HttpState::Failed, HttpError::TooManyRedirects, 307},
        {0, HttpState::Failed, HttpError::TooManyRedirects, 302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxRedirects);
        // The server is shared by the cases and the first one reaches /final, so failing cases
        // compare with the count taken before their own run.
        const int finalHits = server.RequestCount("/final");
        auto request = HttpRequest::Create(server.Url("/r3"));
        request->SetMaxRedirects(c.maxRedirects);
        Run(request);
        EXPECT_EQ(request->State(), c.state);
        EXPECT_EQ(request->Error(), c.error);
        EXPECT_EQ(request->StatusCode(), c.status);
        if (c.state == HttpState::Succeeded) {
            EXPECT_EQ(request->Body(), "arrived");
            EXPECT_EQ(request->RedirectCount(), 3);
            EXPECT_EQ(request->EffectiveUrl(), server.Url("/final"));
        } else {
            EXPECT_NE(request->ErrorMessage().find("too many redirects"), std::string::npos) << request->ErrorMessage();
            EXPECT_TRUE(request->Body().empty());
            EXPECT_EQ(server.RequestCount("/final"), finalHits);
        }
    }
}

TEST_F(HttpClientTest, RedirectsChangeTheMethodAsBrowsersDo) {
    auto seen = std::make_shared<Seen<std::string>>();
    auto echo = [seen](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(seen->mutex);
        seen->value = request.method + " " + request.body;
        response.set_content("ok", "text/plain");
    };
    server.Get("/echo", echo);
    server.Post("/echo", echo);
    // 303 and 302 turn the POST into a GET without a body; 307 repeats the method and the body.
    const std::pair<int, std::string> cases[] = {{303, "GET "}, {302, "GET "}, {307, "POST score=7"}};
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status);
        server.ServeRedirect("/moved", "/echo", status);
        auto request = HttpRequest::Create(server.Url("/moved"));
        request->AddFormField("score", "7");
        Run(request);
        EXPECT_EQ(request->StatusCode(), 200);
        // Released at the end of each round, so that the next request's handler can take the
        // mutex.
        std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->value, expected);
    }
}

TEST_F(HttpClientTest, HttpsIsVerifiedAndNeverRedirectsDownToHttp) {
    LoopbackHttpServer secure(LoopbackHttpServer::Options{.tls = true});
    secure.Get("/catalogue", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secure", "text/plain");
    });
    secure.ServeRedirect("/hop", secure.Url("/catalogue"));
    secure.ServeRedirect("/downgrade", server.Url("/target"));
    server.Get("/target", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("plain", "text/plain");
    });

    // Must run before the CA bundle is set, because it shows that an unknown certificate is
    // rejected.
    auto untrusted = Run(HttpRequest::Create(secure.Url("/catalogue")));
    EXPECT_EQ(untrusted->State(), HttpState::Failed);
    EXPECT_EQ(untrusted->Error(), HttpError::Tls) << untrusted->ErrorMessage();

    // The server's certificate is written out as the bundle, which makes it acceptable to this
    // client.
    WriteFile(temp / "ca.pem", secure.CertificatePem());
    client.SetCaBundleFile(temp / "ca.pem");
    // The redirect goes from https to https, which is allowed.
    auto trusted = Run(HttpRequest::Create(secure.Url("/hop")));
    EXPECT_EQ(trusted->State(), HttpState::Succeeded) << trusted->ErrorMessage();
    EXPECT_EQ(trusted->Body(), "secure");

    auto downgraded = Run(HttpRequest::Create(secure.Url("/downgrade")));
    EXPECT_EQ(downgraded->State(), HttpState::Failed);
    EXPECT_EQ(downgraded->Error(), HttpError::InsecureRedirect);
    EXPECT_NE(downgraded->ErrorMessage().find("https to http"), std::string::npos) << downgraded->ErrorMessage();
    // The refusal comes before the plain server is contacted, not after its answer.
    EXPECT_EQ(server.RequestCount("/target"), 0);
}

TEST_F(HttpClientTest, TotalTimeOutCoversRedirectsAndStalls) {
    // Announces 1000 bytes, sends three and then goes quiet.
    server.ServeStall("/stall", "abc", 1000);
    server.ServeRedirect("/start", "/stall");
    auto request = HttpRequest::Create(server.Url("/start"));
    // One limit covers the redirect and the stalled transfer together. The three bytes that
    // arrived before it ran out stay in the body.
    request->SetTimeoutSeconds(0.3);
    Run(request);
    EXPECT_EQ(request->State(), HttpState::Failed);
    EXPECT_EQ(request->Error(), HttpError::TimedOut) << request->ErrorMessage();
    EXPECT_EQ(request->Body(), "abc");
}

TEST_F(HttpClientTest, StallAfterHeadersFreezesTheActivityTime) {
    // The fixture's client outlives this body and still holds the clock when the request is
    // dropped, so the clock owns its time.
    auto now = std::make_shared<double>(100.0);
    client.SetClock([now] { return *now; });
    server.ServeStall("/stall", "abcd", 100);
    auto request = HttpRequest::Create(server.Url("/stall"));
    client.Start(request);
    // Waits for the four bytes that are sent, so the last activity is stamped while the clock
    // reads 100.
    ASSERT_TRUE(PollUntil([&] { return request->BytesReceived() == 4; }));
    EXPECT_TRUE(request->HeadersReceived());
    EXPECT_EQ(request->ExpectedLength(), 100);
    EXPECT_DOUBLE_EQ(request->Progress(), 0.04);
    EXPECT_DOUBLE_EQ(request->LastActivityTime(), 100.0);

    *now = 250.0;
    // Wait gives up after 0.3 s of real time although the client's clock stands still, and giving
    // up leaves the request running.
    EXPECT_FALSE(client.Wait(request, 0.3));
    EXPECT_EQ(request->State(), HttpState::Running);
    EXPECT_EQ(request->BytesReceived(), 4);
    // No bytes came after the clock jumped, so the gap is 250 - 100 = 150.
    EXPECT_DOUBLE_EQ(client.Now() - request->LastActivityTime(), 150.0);
}

TEST_F(HttpClientTest, MemoryCapIsEnforcedBeforeBuffering) {
    server.ServeBytes("/announced", PatternBytes(1000));
    server.Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            // Ten writes of 64 bytes make 640, with no length announced beforehand.
            if (offset >= 640) {
                sink.done();
                return true;
            }
            return sink.write(std::string(64, 'c').data(), 64);
        });
    });
    struct Case {
        const char* path;
        std::int64_t cap;
        HttpState state;
    };
    // The cap is inclusive: 1000 bytes pass a cap of 1000 and fail one of 999. For /chunked with a
    // cap of 100 the excess shows only as data arrives, as two writes already make 128 bytes.
    const Case cases[] = {
        {"/announced", 999, HttpState::Failed},
        {"/announced", 1000, HttpState::Succeeded},
        {"/chunked", 100, HttpState::Failed},
        {"/chunked", 640, HttpState::Succeeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " cap " + std::to_string(c.cap));
        auto request = HttpRequest::Create(server.Url(c.path));
        request->SetMemorySink(c.cap);
        Run(request);
        EXPECT_EQ(request->State(), c.state);
        EXPECT_LE(static_cast<std::int64_t>(request->Body().size()), c.cap);
        if (c.state == HttpState::Failed) {
            EXPECT_EQ(request->Error(), HttpError::SizeLimit);
            EXPECT_NE(request->ErrorMessage().find("limit"), std::string::npos) << request->ErrorMessage();
        } else {
            // In the succeeding cases the cap equals the size of the body.
            EXPECT_EQ(request->BytesReceived(), c.cap);
        }
    }
    // An announced excess is refused on the headers, without waiting for the body.
    server.ServeStall("/huge", "abc", std::int64_t{1} << 40);
    auto announced = HttpRequest::Create(server.Url("/huge"));
    announced->SetMemorySink(1000);
    Run(announced);
    EXPECT_EQ(announced->Error(), HttpError::SizeLimit);
    // The server does send three bytes, so zero received shows that the announced length alone
    // ended the request.
    EXPECT_EQ(announced->BytesReceived(), 0);
}

TEST_F(HttpClientTest, FileSinkResumesOnlyFromAPartialResponseUnlessAskedToTakeAWholeOne) {
    const std::string data = PatternBytes(1000);
    server.ServeBytes("/map", data);
    server.Get("/ignores-range", [data](const httplib::Request&, httplib::Response& response) {
        response.set_content(data, "application/octet-stream");
    });
    struct Case {
        const char* path;
        // Number of bytes already in the file before the request; when a whole answer is not
        // accepted, also the start of the range.
        std::int64_t resumeAt;
        bool acceptWhole;
        int status;
        std::string file;
    };
    // A 206 from byte 300 adds the missing 700 bytes. A 200 carries all 1000, and adding them
    // after the 300 present would make a broken file of 1300, so they are kept out. At 1000 the
    // file is already complete, and the 416 leaves it as it is.
    const Case cases[] = {
        {"/map", 300, false, 206, data},
        {"/map", 1000, false, 416, data},
        {"/ignores-range", 300, false, 200, data.substr(0, 300)},
        {"/nowhere", 300, false, 404, data.substr(0, 300)},
        // Taking a whole answer, the caller's fresh file gets the whole body; errors still stay out.
        {"/ignores-range", 0, true, 200, data},
        {"/map", 0, true, 206, data.substr(300)},
        {"/nowhere", 0, true, 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto path = temp / "map.part";
        WriteFile(path, std::string_view(data).substr(0, static_cast<std::size_t>(c.resumeAt)));
        auto request = HttpRequest::Create(server.Url(c.path));
        // With acceptWhole the file starts empty while the range still starts at 300, so a 206
        // from /map leaves only bytes 300 onwards in it.
        request->SetRange(c.acceptWhole ? 300 : c.resumeAt);
        request->SetFileSink(path, true);
        request->AcceptWholeBodyForRange(c.acceptWhole);
        Run(request);
        EXPECT_EQ(request->State(), HttpState::Succeeded) << request->ErrorMessage();
        EXPECT_EQ(request->StatusCode(), c.status);
        EXPECT_TRUE(ReadFile(path) == c.file) << "file of " << ReadFile(path).size() << " bytes";
    }
}

TEST_F(HttpClientTest, FileSinkKeepsReceivedBytesOnAbortAndFailure) {
    const std::string half = PatternBytes(5000);
    server.ServeStall("/stall", half, 10000);
    // The provider runs on the server's thread while the response is being sent, so it keeps its own
    // copy of the bytes.
    server.Get("/cut", [half](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(10000, "application/octet-stream",
                                      [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // Called again at offset 5000 the provider returns
                                          // false, which ends the response at half the announced
                                          // 10000 bytes.
                                          return offset == 0 && sink.write(half.data(), half.size());
                                      });
    });

    auto aborted = HttpRequest::Create(server.Url("/stall"));
    aborted->SetFileSink(temp / "aborted.bin");
    client.Start(aborted);
    ASSERT_TRUE(PollUntil([&] { return aborted->BytesReceived() == 5000; }));
    // Abort takes effect at once: the state, the active count and the file are checked without
    // another poll, so the received bytes must already be readable.
    aborted->Abort();
    EXPECT_EQ(aborted->State(), HttpState::Aborted);
    EXPECT_EQ(aborted->Error(), HttpError::Aborted);
    EXPECT_EQ(client.ActiveCount(), 0);
    EXPECT_TRUE(ReadFile(temp / "aborted.bin") == half);

    auto cut = HttpRequest::Create(server.Url("/cut"));
    cut->SetFileSink(temp / "cut.bin");
    Run(cut);
    EXPECT_EQ(cut->State(), HttpState::Failed);
    // The connection ended early, which is a transfer error and not a short success; the half that
    // arrived stays in the file.
    EXPECT_EQ(cut->Error(), HttpError::Transfer) << cut->ErrorMessage();
    EXPECT_TRUE(ReadFile(temp / "cut.bin") == half);
}

TEST_F(HttpClientTest, StreamSinkReceivesChunksAndCanStopTheStream) {
    // Three MiB is large enough that the body is expected in more than one chunk.
    const std::string data = PatternBytes(3 << 20);
    server.ServeBytes("/song", data);
    std::string streamed;
    int chunks = 0;
    auto whole = HttpRequest::Create(server.Url("/song"));
    whole->SetStreamSink([&](std::string_view chunk) {
        streamed += chunk;
        ++chunks;
        return true;
    });
    Run(whole);
    EXPECT_EQ(whole->State(), HttpState::Succeeded);
    EXPECT_GT(chunks, 1);
    EXPECT_TRUE(streamed == data);
    // A streamed body goes to the callback alone and is not kept in memory as well.
    EXPECT_TRUE(whole->Body().empty());

    // An endless radio stream, stopped by the callback's answer or by an Abort from inside it.
    server.Get("/radio", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("audio/mpeg", [](std::size_t offset, httplib::DataSink& sink) {
            // The 512 MiB bound ends the stream eventually if stopping it fails.
            return offset < (512u << 20) && sink.write(std::string(64 << 10, 'r').data(), 64 << 10);
        });
    });
    for (const bool abortFromInside : {false, true}) {
        SCOPED_TRACE(abortFromInside);
        int calls = 0;
        auto radio = HttpRequest::Create(server.Url("/radio"));
        // The request stores the callback, so a shared pointer captured in it would keep the
        // request alive through itself.
        std::weak_ptr<HttpRequest> weak = radio;
        radio->SetStreamSink([&, weak](std::string_view) {
            if (++calls < 3) {
                return true;
            }
            if (abortFromInside) {
                // Returns true after aborting, so the Aborted result can come only from the Abort
                // call. The count of 3 also shows that no chunk is delivered afterwards.
                weak.lock()->Abort();
                return true;
            }
            return false;
        });
        Run(radio);
        EXPECT_EQ(radio->State(), HttpState::Aborted);
        EXPECT_EQ(radio->Error(), HttpError::Aborted);
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(client.ActiveCount(), 0);
    }
}

TEST_F(HttpClientTest, ReleasingARunningRequestCancelsIt) {
    server.ServeStall("/stall", "x", 100);
    auto request = HttpRequest::Create(server.Url("/stall"));
    client.Start(request);
    // Waits for the headers so that a transfer is really under way when the request is dropped.
    ASSERT_TRUE(PollUntil([&] { return request->HeadersReceived(); }));
    // This was the last owner outside the client. The active count falls to zero straight away,
    // and the poll that follows must cope with the request being gone.
    request.reset();
    EXPECT_EQ(client.ActiveCount(), 0);
    client.Poll();

    // Dropped by its owner from inside its own callback: it lives until curl is done with it.
    server.ServeBytes("/song", PatternBytes(2 << 20));
    auto streamed = HttpRequest::Create(server.Url("/song"));
    // The callback captures the test's own pointer by reference, so resetting it drops the owner
    // of the very request that is calling.
    streamed->SetStreamSink([&streamed](std::string_view) {
        streamed.reset();
        return true;
    });
    client.Start(streamed);
    // Polls on the active count because there is no longer a request to ask.
    ASSERT_TRUE(PollUntil([&] { return client.ActiveCount() == 0; }));
    EXPECT_EQ(streamed, nullptr);
}

TEST_F(HttpClientTest, RequestStartedFromACallbackRuns) {
    server.ServeBytes("/song", PatternBytes(1 << 20));
    server.Get("/cover", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("cover", "image/png");
    });
    std::shared_ptr<HttpRequest> cover;
    auto song = HttpRequest::Create(server.Url("/song"));
    song->SetStreamSink([&](std::string_view) {
        // The callback runs for each chunk, so this check starts the second request just once, in
        // the middle of the first one's transfer.
        if (!cover) {
            cover = HttpRequest::Create(server.Url("/cover"));
            EXPECT_TRUE(client.Start(cover));
        }
        return true;
    });
    Run(song);
    ASSERT_NE(cover, nullptr);
    // The song may finish first, so the cover gets a wait of its own.
    EXPECT_TRUE(client.Wait(cover, 20.0));
    EXPECT_EQ(song->State(), HttpState::Succeeded);
    EXPECT_EQ(cover->Body(), "cover");
}

TEST_F(HttpClientTest, ClosedPortGivesCouldNotConnect) {
    auto request = Run(HttpRequest::Create("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x"));
    EXPECT_EQ(request->State(), HttpState::Failed);
    EXPECT_EQ(request->Error(), HttpError::CouldNotConnect);
    EXPECT_FALSE(request->ErrorMessage().empty());
    // No response arrived, so there is no status to report.
    EXPECT_EQ(request->StatusCode(), 0);
}

TEST_F(HttpClientTest, BadInputFailsAtStartWithAClearMessage) {
    struct Case {
        std::string url;
        // May be empty when the URL alone is at fault.
        std::function<void(HttpRequest&)> configure;
        std::string message;
    };
    // The line break in the header value would otherwise begin a header of its own. The range ends
    // before it starts, and the file lies in a directory that does not exist.
    const Case cases[] = {
        {"not a url", nullptr, "malformed URL"},
        {"http://", nullptr, "malformed URL"},
        {"ftp://127.0.0.1/map", nullptr, "unsupported URL scheme 'ftp'"},
        {"file:///etc/passwd", nullptr, "unsupported URL scheme 'file'"},
        {server.Url("/x"), [](HttpRequest& r) { r.SetHeader("X-Evil", "a\r\nHost: elsewhere"); },
         "invalid request header"},
        {server.Url("/x"), [](HttpRequest& r) { r.SetRange(10, 5); }, "invalid byte range"},
        {server.Url("/x"), [&](HttpRequest& r) { r.SetFileSink(temp / "missing" / "map.bin"); }, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto request = HttpRequest::Create(c.url);
        if (c.configure) {
            c.configure(*request);
        }
        // Start returns false and the request is already failed with its message, so no poll or
        // wait is needed.
        EXPECT_FALSE(client.Start(request));
        EXPECT_EQ(request->State(), HttpState::Failed);
        EXPECT_EQ(request->Error(), HttpError::CouldNotStart);
        EXPECT_NE(request->ErrorMessage().find(c.message), std::string::npos) << request->ErrorMessage();
    }
    EXPECT_EQ(client.ActiveCount(), 0);
}

TEST(HttpClientInstanceTest, ResetAbortsRunningRequestsWhichStayQueryable) {
    LoopbackHttpServer server;
    server.ServeStall("/stall", "x", 100);
    server.Get("/ok",
               [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    // The shared instance may have been used by other tests in the same process, so the test
    // begins with a fresh one.
    HttpClient::Reset();
    auto request = HttpRequest::Create(server.Url("/stall"));
    ASSERT_TRUE(HttpClient::Instance().Start(request));
    HttpClient::Reset();
    // The test still owns the request, so its result can be read after the client that ran it has
    // been reset.
    EXPECT_EQ(request->State(), HttpState::Aborted);
    EXPECT_EQ(request->Error(), HttpError::Aborted);

    auto next = HttpRequest::Create(server.Url("/ok"));
    // A reset does not end the use of the shared client: the next Instance call gives one that
    // works.
    HttpClient::Instance().Start(next);
    EXPECT_TRUE(HttpClient::Instance().Wait(next, 20.0));
    EXPECT_EQ(next->Body(), "ok");
    // Leaves no shared state behind for later tests, and runs before the local server is
    // destroyed.
    HttpClient::Reset();
}

} // namespace
} // namespace ob
