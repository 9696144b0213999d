/*
 * Checks how WebRequestPolicy sends HTTP requests on behalf of engine behaviours: who may send,
 * when a download is cut short, and which text and registrations remain afterwards. The fixture
 * joins one engine with a loopback server, and tests hand a Send routine to Run or Start, then
 * tick frames until it ends. Two clocks are at work: the wall clock, which bounds waiting for the
 * network, and the engine's real-time clock, which moves by the dt of a tick, so long time-outs
 * can be counted in frames. The policy and the HTTP client hold process-wide state, so the fixture
 * resets both around its tests. The URL migration and JSON checks need no engine and run outside
 * the fixture.
 */
#include "core/WebRequestPolicy.h"

#include "core/WebRequestModule.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/net/HttpClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ob::HttpRequest;
using ob::HttpState;
using ob::Ref;
using ob::Routine;
using ob::test::LoopbackHttpServer;

// Has no behaviour of its own: tests use it for its enabled, active and destroyed state, which
// Send consults. Since it never calls Cancel or Release itself, a request that ends with it was
// ended by the policy's own checks.
class Owner : public ob::Behaviour {
    OB_COMPONENT(Owner)
};

// A component that owns its loads the way the game's screens do.
class Loader : public ob::Behaviour {
    OB_COMPONENT(Loader)
public:
    void Load(const std::string& url) {
        // The request is stored before the routine starts, so a test can copy the pointer right
        // after Load and still inspect the request once the loader is gone.
        request = HttpRequest::Create(url);
        StartRoutine(LoadRoutine(request));
    }
    // Aborts the request at the moment of disabling. The stop test relies on this: it expects
    // Aborted before another frame has been ticked.
    void OnDisable() override { WebRequestPolicy::Cancel(this); }
    void OnDestroy() override { WebRequestPolicy::Release(this); }

    std::shared_ptr<HttpRequest> request;
    // Set when control comes back from Send into the loader's own routine. It stays false if that
    // routine was stopped together with its behaviour.
    bool finished = false;

private:
    // The pointer is taken by value so that the coroutine frame owns a share of the request across
    // the wait; a reference could dangle once Load has returned.
    Routine LoadRoutine(std::shared_ptr<HttpRequest> running) {
        co_await WebRequestPolicy::Send(running, this, 60, 30);
        finished = true;
    }
};

// The seed is fixed, so equal counts give equal bytes and a shorter result is a prefix of a longer
// one. Tests can therefore compare a served slice with a substring of the same data.
std::string PatternBytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::uint32_t state = 0x9e3779b9u;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The multiply-and-add wraps modulo 2^32, where the low bits repeat after short periods;
        // the top byte varies better.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

class WebRequestPolicyTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the engine and the server already exist when the
    // shared state is reset. The reset drops whatever an earlier test in the same process left
    // behind, such as hosts set through SetHosts.
    WebRequestPolicyTest() {
        ob::HttpClient::Reset();
        WebRequestPolicy::Reset();
        engine.AddModule(std::make_unique<WebRequestModule>());
    }
    // This body runs before the members are destroyed, so both resets happen while the engine and
    // the server are still alive.
    ~WebRequestPolicyTest() override {
        WebRequestPolicy::Reset();
        ob::HttpClient::Reset();
    }

    // The pointer returned is raw and dangles once its object is destroyed. Tests that destroy an
    // owner take a Ref first and use that afterwards.
    template <typename T = Owner> T* Make(const char* name = "owner") {
        return ob::GameObject::Create(name)->AddComponent<T>();
    }
    std::shared_ptr<HttpRequest> Request(std::string_view path) { return HttpRequest::Create(server.Url(path)); }

    // Ticks frames of `dt` seconds of real time until `done` holds, counting them; false after 20 s
    // of wall time. Frames of 0 s wait briefly for the network between ticks; longer ones move the
    // engine's real-time clock only, so time-outs pass without the test waiting for them.
    bool TickUntil(const std::function<bool()>& done, double dt = 0.0, int* frames = nullptr) {
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the first tick, so one that already holds costs no frame.
        // The count is thus the exact number of ticks needed for it to become true.
        while (!done()) {
            if (std::chrono::steady_clock::now() > stopAt) {
                return false;
            }
            engine.Tick(dt);
            if (frames != nullptr) {
                ++*frames;
            }
            // A frame without engine time would otherwise spin; the wait gives the network up to 5
            // ms to deliver something before the next tick.
            if (dt == 0.0) {
                ob::HttpClient::Instance().WaitForActivity(0.005);
            }
        }
        return true;
    }
    // Runs `routine` as an engine routine that no behaviour owns, so that only the policy's own
    // owner checks can end it early.
    ob::RoutineHandle Start(Routine routine) { return ob::Routines::Start(std::move(routine)); }
    // True means that the routine ended, not that the request succeeded. Callers assert this first
    // and then ask the policy for the outcome.
    bool Run(Routine routine, double dt = 0.0, int* frames = nullptr) {
        const ob::RoutineHandle handle = Start(std::move(routine));
        return TickUntil([&] { return !ob::Routines::IsRunning(handle); }, dt, frames);
    }

    // Declared before the server and therefore destroyed after it, as members go in reverse order.
    ob::Engine engine;
    LoopbackHttpServer server;
};

// The table changes the owner in the gap between calling Send and running it, which shows that the
// decision is taken when the routine begins and not when it is created.
TEST_F(WebRequestPolicyTest, OwnerStateWhenSendBeginsDecidesWhetherTheRequestGoesOut) {
    server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("payload", "text/plain");
    });
    struct Case {
        const char* name;
        bool withOwner;
        std::function<void(Owner*)> change; // after Send was called, before it runs
        bool sent;
    };
    const Case cases[] = {
        {"no owner", false, nullptr, true},
        {"active owner", true, nullptr, true},
        {"disabled owner", true, [](Owner* owner) { owner->SetEnabled(false); }, false},
        {"inactive object", true, [](Owner* owner) { owner->GetGameObject()->SetActive(false); }, false},
        {"destroyed owner", true, [](Owner* owner) { ob::DestroyImmediate(owner->GetGameObject()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner* owner = Make(c.name);
        // Taken before the change, because the last row destroys the object and leaves the raw
        // pointer dangling, while the registration count is still asked for at the end.
        const Ref<ob::Component> ownerRef = c.withOwner ? owner : nullptr;
        auto request = Request("/file");
        // The rows share one path and the server's count keeps growing, so each row compares with
        // its own starting value.
        const int before = server.RequestCount("/file");
        // Creating the routine does not start it; Run does that below. Moving this line after the
        // change would lose the case under test.
        Routine send = WebRequestPolicy::Send(request, ownerRef);
        if (c.change) {
            c.change(owner);
        }
        ASSERT_TRUE(Run(std::move(send)));
        EXPECT_EQ(WebRequestPolicy::Succeeded(request), c.sent) << WebRequestPolicy::Error(request);
        EXPECT_EQ(server.RequestCount("/file") - before, c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_EQ(request->Body(), "payload");
        } else {
            // The request was never handed to the client, so its state is untouched, yet the
            // policy still reports a cancellation for it.
            EXPECT_EQ(request->State(), HttpState::Pending);
            EXPECT_EQ(WebRequestPolicy::Error(request), "Request cancelled.");
        }
        EXPECT_EQ(WebRequestPolicy::RegisteredCount(ownerRef), 0u);
    }
}

// Sends the same request object twice. The refusal must not use it up, and the cancellation text
// from the first attempt must not make the second one count as failed.
TEST_F(WebRequestPolicyTest, RequestRefusedForAnInactiveOwnerIsSentCleanOnceTheOwnerIsBack) {
    server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("payload", "text/plain");
    });
    Owner* owner = Make();
    auto request = Request("/file");
    owner->SetEnabled(false);
    ASSERT_TRUE(Run(WebRequestPolicy::Send(request, owner)));
    EXPECT_EQ(WebRequestPolicy::Error(request), "Request cancelled.");

    owner->SetEnabled(true);
    ASSERT_TRUE(Run(WebRequestPolicy::Send(request, owner)));
    EXPECT_TRUE(WebRequestPolicy::Succeeded(request)) << WebRequestPolicy::Error(request);
    EXPECT_EQ(request->Body(), "payload");
}

TEST_F(WebRequestPolicyTest, OwnerLostMidDownloadCancelsTheRequest) {
    // The server announces 1000 bytes, sends 3 and then goes quiet, which keeps the download open
    // for as long as a test needs it.
    server.ServeStall("/stall", "abc", 1000);
    struct Case {
        const char* name;
        std::function<void(Owner*)> lose;
    };
    const Case cases[] = {
        {"disabled", [](Owner* owner) { owner->SetEnabled(false); }},
        {"object deactivated", [](Owner* owner) { owner->GetGameObject()->SetActive(false); }},
        {"destroyed at the end of the frame", [](Owner* owner) { ob::Destroy(owner->GetGameObject()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner* owner = Make(c.name);
        const Ref<ob::Component> ownerRef = owner;
        auto request = Request("/stall");
        // Both limits, 60 s in total and 30 s idle, lie beyond the 20 s that TickUntil waits, and
        // the frames here add no engine time. The loss of the owner is then what ends the request.
        const ob::RoutineHandle send = Start(WebRequestPolicy::Send(request, owner, 60, 30));
        // Three bytes received proves that the request is in mid-download; without this wait the
        // owner could be lost before the transfer had begun.
        ASSERT_TRUE(TickUntil([&] { return request->BytesReceived() == 3; }));
        EXPECT_EQ(WebRequestPolicy::RegisteredCount(ownerRef), 1u);

        c.lose(owner);
        int frames = 0;
        ASSERT_TRUE(TickUntil([&] { return !ob::Routines::IsRunning(send); }, 0.0, &frames));
        // The bound is two and not one because Destroy takes effect at the end of a frame, so the
        // policy may not see the loss until the frame after it.
        EXPECT_LE(frames, 2);
        EXPECT_EQ(request->State(), HttpState::Aborted);
        EXPECT_EQ(WebRequestPolicy::Error(request), "Request cancelled.");
        EXPECT_FALSE(WebRequestPolicy::Succeeded(request));
        EXPECT_EQ(WebRequestPolicy::RegisteredCount(ownerRef), 0u);
    }
}

// Three owners download at once, so that stopping one can be seen to leave the others alone.
// Cancel aborts but leaves the registration to the ending Send, whereas Release removes it and
// disposes of the request at once.
TEST_F(WebRequestPolicyTest, CancelAndReleaseReachOnlyTheirOwnersRequests) {
    server.ServeStall("/stall", "abc", 1000);
    Owner* a = Make("a");
    Owner* b = Make("b");
    Owner* c = Make("c");
    auto ra = Request("/stall");
    auto rb = Request("/stall");
    auto rc = Request("/stall");
    const auto sa = Start(WebRequestPolicy::Send(ra, a, 60, 30));
    const auto sb = Start(WebRequestPolicy::Send(rb, b, 60, 30));
    const auto sc = Start(WebRequestPolicy::Send(rc, c, 60, 30));
    // The server sends at most 3 bytes to each request, so a sum of 9 can only mean that all three
    // are in mid-download.
    ASSERT_TRUE(TickUntil([&] { return ra->BytesReceived() + rb->BytesReceived() + rc->BytesReceived() == 9; }));

    WebRequestPolicy::Cancel(a);
    EXPECT_EQ(ra->State(), HttpState::Aborted);
    EXPECT_EQ(WebRequestPolicy::RegisteredCount(a), 1u); // until its Send has ended
    EXPECT_FALSE(WebRequestPolicy::IsDisposed(ra));

    WebRequestPolicy::Release(b);
    EXPECT_EQ(rb->State(), HttpState::Aborted);
    EXPECT_EQ(WebRequestPolicy::RegisteredCount(b), 0u);
    EXPECT_TRUE(WebRequestPolicy::IsDisposed(rb));
    // The owner starts over before the released Send has ended; that ending must leave the new
    // request registered.
    auto rb2 = Request("/stall");
    // Started before the next tick, so owner b briefly has two Sends: the released one still
    // unwinding and the new one.
    const auto sb2 = Start(WebRequestPolicy::Send(rb2, b, 60, 30));

    // One frame is enough for both stopped Sends to notice and end, and it carries no time that
    // could trigger a time-out in the two still running.
    engine.Tick(0.0);
    EXPECT_FALSE(ob::Routines::IsRunning(sa));
    EXPECT_FALSE(ob::Routines::IsRunning(sb));
    EXPECT_TRUE(ob::Routines::IsRunning(sb2));
    EXPECT_TRUE(ob::Routines::IsRunning(sc));
    EXPECT_EQ(WebRequestPolicy::Error(ra), "Request cancelled.");
    EXPECT_EQ(WebRequestPolicy::Error(rb), "Request cancelled.");
    EXPECT_EQ(rc->State(), HttpState::Running);
    EXPECT_EQ(WebRequestPolicy::RegisteredCount(a), 0u);
    // The one left is rb2. If the ending Send cleared registrations by owner instead of by
    // request, this would be 0.
    EXPECT_EQ(WebRequestPolicy::RegisteredCount(b), 1u);
    EXPECT_EQ(WebRequestPolicy::RegisteredCount(c), 1u);

    // A released request stays safe to read, holds no body and is never sent again.
    EXPECT_TRUE(rb->Body().empty());
    ASSERT_TRUE(Run(WebRequestPolicy::Send(rb, b)));
    EXPECT_EQ(WebRequestPolicy::Error(rb), "Request could not start: the request was released by its owner");
    // Still rb2: the refused attempt to send rb again neither adds an entry nor takes one away.
    EXPECT_EQ(WebRequestPolicy::RegisteredCount(b), 1u);
}

// Here the owner's own routine waits on Send, so the stop can hit that routine as well as the
// request. The table separates the two: disabling or destroying stops the loader's routine for
// good, while a release lets it run on past the wait.
TEST_F(WebRequestPolicyTest, OwnerThatStopsItsLoadsLeavesNothingRegistered) {
    server.ServeStall("/stall", "abc", 1000);
    struct Case {
        const char* name;
        std::function<void(Loader*)> stop;
        bool loadFinishes; // the owner's own routine ran on after the request ended
        // False in the destroyed row even though OnDestroy calls Release; of these rows, the
        // direct Release is the one expected to dispose of the request.
        bool disposed;
    };
    const Case cases[] = {
        {"disabled", [](Loader* loader) { loader->SetEnabled(false); }, false, false},
        {"destroyed", [](Loader* loader) { ob::DestroyImmediate(loader->GetGameObject()); }, false, false},
        {"released by a stop button", [](Loader* loader) { WebRequestPolicy::Release(loader); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loader* loader = Make<Loader>(c.name);
        const Ref<Loader> alive = loader;
        loader->Load(server.Url("/stall"));
        // A separate share of the request, since the destroyed row takes the loader and its member
        // with it.
        const std::shared_ptr<HttpRequest> request = loader->request;
        ASSERT_TRUE(TickUntil([&] { return request->BytesReceived() == 3; }));

        c.stop(loader);
        // Checked before any tick: stopping must abort the request within the call itself.
        EXPECT_EQ(request->State(), HttpState::Aborted);
        EXPECT_EQ(WebRequestPolicy::Error(request), "Request cancelled.");
        EXPECT_EQ(WebRequestPolicy::IsDisposed(request), c.disposed);
        // In the release row these frames let Send end and the loader's routine resume to set its
        // flag.
        engine.Tick(0.0);
        engine.Tick(0.0);
        EXPECT_EQ(WebRequestPolicy::RegisteredCount(alive), 0u);
        // The Ref is tested first because the loader may be gone; a destroyed loader counts as not
        // finished.
        EXPECT_EQ(alive && alive->finished, c.loadFinishes);
    }
}

TEST_F(WebRequestPolicyTest, SilentServerStallsAfterTheIdleTimeEvenWithALongerTotalTimeOut) {
    struct Case {
        const char* name;
        std::string firstBytes;
        std::int64_t announced;
    };
    const Case cases[] = {
        {"headers and a few bytes", "abcd", 100},
        {"headers only", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own path, as the one server keeps the handlers of both.
        const std::string path = c.firstBytes.empty() ? "/headers" : "/bytes";
        server.ServeStall(path, c.firstBytes, c.announced);
        auto request = Request(path);
        int progressCalls = 0;
        const ob::RoutineHandle send = Start(
            WebRequestPolicy::Send(request, nullptr, 60, 5, WebRequestPolicy::DefaultMaxBytes, [&](HttpRequest& seen) {
                EXPECT_EQ(&seen, request.get());
                ++progressCalls;
            }));
        ASSERT_TRUE(TickUntil([&] {
            // In the headers-only row the byte count matches before anything has arrived, so the
            // wait also needs the headers to know that the server has answered.
            return request->HeadersReceived() && request->BytesReceived() == std::int64_t(c.firstBytes.size());
        }));
        // The wait above also reports progress, in frames of 0 s. Those calls are subtracted so
        // that the counted seconds stand alone.
        const int framesBefore = progressCalls;

        int frames = 0;
        // Each tick is one second of engine time. With an idle limit of 5 and a total of 60, the
        // fifth tick ends the request, long before the total could.
        ASSERT_TRUE(TickUntil([&] { return !ob::Routines::IsRunning(send); }, 1.0, &frames));
        EXPECT_EQ(WebRequestPolicy::Error(request), "Download stalled.");
        EXPECT_EQ(request->State(), HttpState::Aborted);
        EXPECT_EQ(frames, 5);                       // seconds of real time since the last new byte
        EXPECT_EQ(progressCalls - framesBefore, 5); // each frame reports before it checks
    }
}

TEST_F(WebRequestPolicyTest, TotalTimeOutComesFromTheCallTheRequestOrTheDefault) {
    server.ServeStall("/stall", "abc", 1000);
    struct Case {
        const char* name;
        // Zero means that the call gives no limit, so Send falls back to the request's own value,
        // and if that is zero too, to 20 s.
        int timeoutSeconds;
        double requestTimeoutSeconds;
        double frameSeconds;
        double effectiveSeconds;
        int frames; // to the time-out, at frameSeconds each
    };
    const Case cases[] = {
        {"given to Send", 3, 0.0, 1.0, 3.0, 3},
        {"the request's own", 0, 4.0, 1.0, 4.0, 4},
        {"the default", 0, 0.0, 1.0, 20.0, 20},
        // Here the client's own clock runs out first; the text is the same.
        {"enforced by the client", 0, 0.3, 0.0, 0.3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = Request("/stall");
        request->SetTimeoutSeconds(c.requestTimeoutSeconds);
        // The idle limit of 30 s is above every total in the table, the longest being 20 s, so the
        // stall check cannot fire first and change the text.
        const ob::RoutineHandle send = Start(WebRequestPolicy::Send(request, nullptr, c.timeoutSeconds, 30));
        ASSERT_TRUE(TickUntil([&] { return request->BytesReceived() == 3; }));
        int frames = 0;
        ASSERT_TRUE(TickUntil([&] { return !ob::Routines::IsRunning(send); }, c.frameSeconds, &frames));
        EXPECT_EQ(WebRequestPolicy::Error(request), "Request timed out.");
        // Send writes the limit it chose back to the request: the first row sets 0 on the request
        // and reads 3 afterwards.
        EXPECT_DOUBLE_EQ(request->TimeoutSeconds(), c.effectiveSeconds);
        // The client-enforced row has frames of 0 s and ends by the wall clock, so its number of
        // frames is not predictable and -1 skips the check.
        if (c.frames >= 0) {
            EXPECT_EQ(frames, c.frames);
        }
    }
}

TEST_F(WebRequestPolicyTest, OversizedBodyFailsAndNeverOutgrowsTheCapInMemory) {
    server.ServeBytes("/announced", PatternBytes(2000));
    server.ServeBytes("/exact", PatternBytes(1000));
    server.Get("/growing", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [](std::size_t offset, httplib::DataSink& sink) {
                                                  // Ends the body after 1000 chunks of 64 bytes, far
                                                  // above the cap. At 64 bytes a chunk, the sixteenth
                                                  // is the one that would pass it, going from 960 to
                                                  // 1024.
                                                  if (offset >= 64000) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  // The result of write is passed on so that the
                                                  // server stops producing once the connection has
                                                  // been closed by the client.
                                                  return sink.write(std::string(64, 'g').data(), 64);
                                              });
    });
    struct Case {
        const char* path;
        bool succeeds;
    };
    const Case cases[] = {
        {"/announced", false}, // Content-Length above the cap: refused on the headers
        {"/growing", false},   // no length: cut while arriving
        {"/exact", true},      // exactly the cap is allowed
    };
    constexpr std::uint64_t cap = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = Request(c.path); // its own sink would take 64 MiB
        ASSERT_TRUE(Run(WebRequestPolicy::Send(request, nullptr, 0, 15, cap)));
        EXPECT_EQ(WebRequestPolicy::Succeeded(request), c.succeeds) << WebRequestPolicy::Error(request);
        // Holds for the failing rows too: the body may keep what arrived before the cut, but never
        // more than the cap.
        EXPECT_LE(request->Body().size(), cap);
        if (!c.succeeds) {
            EXPECT_EQ(WebRequestPolicy::Error(request), "Response exceeds the size limit.");
        }
    }
}

TEST_F(WebRequestPolicyTest, ProgressReportsTheFinalCountOnTheFrameTheRequestCompletes) {
    struct Case {
        const char* path;
        std::size_t size;
    };
    const Case cases[] = {
        {"/small", 7},        // whole in the first frame
        {"/large", 4u << 20}, // over several frames
    };
    for (const Case& c : cases) {
        server.ServeBytes(c.path, PatternBytes(c.size));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        struct Report {
            std::int64_t bytes;
            bool done;
        };
        std::vector<Report> reports;
        auto request = Request(c.path);
        // Copies the values out on each call, because the request is one live object that goes on
        // changing between reports.
        auto record = [&](HttpRequest& r) { reports.push_back({r.BytesReceived(), r.IsDone()}); };
        // The cap of 16 MiB leaves ample room for the 4 MiB body, so the size limit plays no part
        // here.
        ASSERT_TRUE(Run(WebRequestPolicy::Send(request, nullptr, 0, 15, 16u << 20, record)));
        ASSERT_TRUE(WebRequestPolicy::Succeeded(request)) << WebRequestPolicy::Error(request);
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(reports.back().done) << "a progress bar ends on the finished request";
        EXPECT_EQ(reports.back().bytes, static_cast<std::int64_t>(c.size));
        // Stops before the last report, the one that must be finished. A body that arrives whole
        // in one frame may give a single report, and then the loop does not run. Equal neighbours
        // are allowed, as a frame can pass without new bytes.
        for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_FALSE(reports[i].done) << "report " << i << ": a finished request is reported once";
            EXPECT_LE(reports[i].bytes, reports[i + 1].bytes);
        }
    }
}

TEST_F(WebRequestPolicyTest, RequestsThatCannotStartSayWhy) {
    server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("payload", "text/plain");
    });
    // Sent once with success, so that the last row can offer a request that has already been used.
    auto sent = Request("/file");
    ASSERT_TRUE(Run(WebRequestPolicy::Send(sent)));
    ASSERT_TRUE(WebRequestPolicy::Succeeded(sent));

    auto badHeader = Request("/file");
    // The line break would turn one header into two on the wire, so the request has to be refused
    // before it is sent.
    badHeader->SetHeader("X-Map", "a\r\nInjected: 1");
    struct Case {
        const char* name;
        std::shared_ptr<HttpRequest> request;
        const char* detail;
    };
    const Case cases[] = {
        {"malformed address", HttpRequest::Create("http://"), ""},
        {"unsupported scheme", HttpRequest::Create("ftp://127.0.0.1/file"), ""},
        {"header with a line break", badHeader, "invalid request header"},
        {"sent before", sent, "already sent"},
    };
    Owner* owner = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Run(WebRequestPolicy::Send(c.request, owner)));
        const std::string error = WebRequestPolicy::Error(c.request);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(error.rfind("Request could not start: ", 0), 0u) << error;
        // Requires some reason after the prefix; for the two address rows this is what shows that
        // a cause was given.
        EXPECT_GT(error.size(), std::string_view("Request could not start: ").size()) << error;
        EXPECT_NE(error.find(c.detail), std::string::npos) << error;
        EXPECT_FALSE(WebRequestPolicy::Succeeded(c.request));
        EXPECT_EQ(WebRequestPolicy::RegisteredCount(owner), 0u);
    }
    // The one hit is the successful send at the top. The bad header and the repeated send never
    // reached the server.
    EXPECT_EQ(server.RequestCount("/file"), 1);
}

TEST_F(WebRequestPolicyTest, FailuresWithoutARecordedTextShowTheStatusAndTheClientsText) {
    for (const int status : {404, 500, 503}) {
        // The status is captured by value because the handler runs long after this loop variable
        // is gone.
        server.Get("/status/" + std::to_string(status), [status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content("error page", "text/plain");
        });
    }
    struct Case {
        std::string url;
        std::string error; // exact, or the start of it
        bool exact;
    };
    const std::vector<Case> cases = {
        {server.Url("/status/404"), "HTTP 404: Not Found", true},
        {server.Url("/status/500"), "HTTP 500: Internal Server Error", true},
        {server.Url("/status/503"), "HTTP 503: Service Unavailable", true},
        // The client's own description of a transport failure.
        {"http://127.0.0.1:1/refused", "HTTP 0: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = HttpRequest::Create(c.url);
        ASSERT_TRUE(Run(WebRequestPolicy::Send(request)));
        EXPECT_FALSE(WebRequestPolicy::Succeeded(request));
        const std::string error = WebRequestPolicy::Error(request);
        if (c.exact) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            // Asks for at least four characters beyond the prefix, so the client must have
            // supplied a real description without the test fixing its platform-dependent wording.
            EXPECT_GT(error.size(), c.error.size() + 3) << error;
        }
    }
}

TEST_F(WebRequestPolicyTest, FollowsAtMostFiveRedirects) {
    server.Get("/target", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("arrived", "text/plain");
    });
    // /hop1 → /hop2 → … → /hop6 → /target: six redirects from /hop1, five from /hop2.
    for (int i = 1; i <= 6; ++i) {
        server.ServeRedirect("/hop" + std::to_string(i), i == 6 ? "/target" : "/hop" + std::to_string(i + 1));
    }
    struct Case {
        const char* path;
        bool succeeds;
    };
    // From /hop1 the five permitted redirects lead to /hop6, whose own redirect is the sixth and
    // is refused. The 302 from /hop6 is then the final answer, hence the HTTP 302 in the error.
    for (const Case& c : {Case{"/hop2", true}, Case{"/hop1", false}}) {
        SCOPED_TRACE(c.path);
        auto request = Request(c.path);
        request->SetMaxRedirects(20); // the policy's limit holds whatever the caller asked
        ASSERT_TRUE(Run(WebRequestPolicy::Send(request)));
        EXPECT_EQ(WebRequestPolicy::Succeeded(request), c.succeeds) << WebRequestPolicy::Error(request);
        if (c.succeeds) {
            EXPECT_EQ(request->Body(), "arrived");
            EXPECT_EQ(request->RedirectCount(), 5);
        } else {
            const std::string error = WebRequestPolicy::Error(request);
            EXPECT_EQ(error.rfind("HTTP 302: ", 0), 0u) << error;
            EXPECT_NE(error.find("too many redirects"), std::string::npos) << error;
        }
    }
}

TEST_F(WebRequestPolicyTest, RedirectFromHttpsToHttpIsAFailure) {
    ob::test::TempDir temp;
    LoopbackHttpServer secure(LoopbackHttpServer::Options{.tls = true});
    // The temporary stream closes at the end of this statement, so the certificate is fully
    // written before the client is pointed at the file.
    std::ofstream(temp / "ca.pem") << secure.CertificatePem();
    // Without this certificate the TLS handshake would fail, and the request would end in a
    // transport error before it ever saw the redirect.
    ob::HttpClient::Instance().SetCaBundleFile(temp / "ca.pem");
    server.Get("/target", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("plain", "text/plain");
    });
    secure.ServeRedirect("/downgrade", server.Url("/target"));

    auto request = HttpRequest::Create(secure.Url("/downgrade"));
    ASSERT_TRUE(Run(WebRequestPolicy::Send(request)));
    EXPECT_FALSE(WebRequestPolicy::Succeeded(request));
    const std::string error = WebRequestPolicy::Error(request);
    EXPECT_EQ(error.rfind("HTTP 302: ", 0), 0u) << error;
    EXPECT_NE(error.find("https to http"), std::string::npos) << error;
    // The error alone could also come after the plain address had been fetched; the count shows
    // that it was never contacted.
    EXPECT_EQ(server.RequestCount("/target"), 0);
}

TEST_F(WebRequestPolicyTest, RangeRequestsGetTheirSliceOrAnUnsatisfiableStatus) {
    const std::string file = PatternBytes(1000);
    server.ServeBytes("/file", file);

    auto slice = Request("/file");
    // Both ends are inclusive, so 100 to 199 is 100 bytes, matching the substring below, whose
    // second argument is a length.
    slice->SetRange(100, 199);
    ASSERT_TRUE(Run(WebRequestPolicy::Send(slice)));
    EXPECT_TRUE(WebRequestPolicy::Succeeded(slice)) << WebRequestPolicy::Error(slice);
    EXPECT_EQ(slice->StatusCode(), 206);
    EXPECT_EQ(slice->ResponseHeader("Content-Range"), "bytes 100-199/1000");
    EXPECT_EQ(slice->Body(), file.substr(100, 100));

    auto beyond = Request("/file");
    // The file's last offset is 999, so a range from 1000 starts just past the end and cannot be
    // satisfied.
    beyond->SetRange(1000);
    ASSERT_TRUE(Run(WebRequestPolicy::Send(beyond)));
    EXPECT_FALSE(WebRequestPolicy::Succeeded(beyond));
    EXPECT_EQ(beyond->StatusCode(), 416);
    EXPECT_EQ(WebRequestPolicy::Error(beyond), "HTTP 416: Range Not Satisfiable");
}

TEST_F(WebRequestPolicyTest, PostSendsItsFormFields) {
    // The handler runs on a server thread while the test body runs on its own, so both take the
    // lock to touch the captured string.
    std::mutex mutex;
    std::string seen;
    server.Post("/mapsbackend/MapsManager.php", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        seen = request.get_param_value("map");
        response.set_content("ok", "text/plain");
    });
    auto request = Request("/mapsbackend/MapsManager.php");
    // The value contains a space, an ampersand and an equals sign, which would split or alter the
    // field if it were sent unencoded. No method is set, yet the handler answers only POST, so
    // adding a field must select it.
    request->AddFormField("map", "Desert & Dunes=2");
    ASSERT_TRUE(Run(WebRequestPolicy::Send(request, Make())));
    EXPECT_TRUE(WebRequestPolicy::Succeeded(request)) << WebRequestPolicy::Error(request);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, "Desert & Dunes=2");
}

TEST(WebRequestPolicyUrlTest, MigrateUrlMovesOnlyTheLegacyHostAndItsSubDomains) {
    WebRequestPolicy::Reset();
    // Given in mixed case to show that hosts are compared without regard to case. A sub-domain
    // keeps its prefix: Maps.CDN.Old-Host.EXAMPLE:8080 becomes maps.cdn.new.example, with the port
    // dropped and the path's own case kept.
    WebRequestPolicy::SetHosts("Old-Host.example", "new.example");
    struct Case {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"http://old-host.example/maps/a.json?x=1#top", "https://new.example/maps/a.json?x=1#top"},
        {"HTTP://Maps.CDN.Old-Host.EXAMPLE:8080/Resource", "https://maps.cdn.new.example/Resource"},
        {"https://user@old-host.example:443", "https://user@new.example/"},
        {"https://old-host.example?q", "https://new.example/?q"},
        {"https://notold-host.example/a", "https://notold-host.example/a"},
        {"https://old-host.example.evil.test/a", "https://old-host.example.evil.test/a"},
        {"https://new.example/a", "https://new.example/a"},
        {"https://evil.test/?next=http://old-host.example/", "https://evil.test/?next=http://old-host.example/"},
        {"mapsbackend/mapsStr.json", "mapsbackend/mapsStr.json"},
        {"/old-host.example/a", "/old-host.example/a"},
        {"//old-host.example/a", "//old-host.example/a"},
        {"http://old-host.example:80x/a", "http://old-host.example:80x/a"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebRequestPolicy::MigrateUrl(c.value), c.expected) << c.value;
    }
    // Returns to the default hosts, which the next check uses, and keeps the example hosts from
    // leaking into later tests.
    WebRequestPolicy::Reset();
    EXPECT_EQ(
        WebRequestPolicy::MigrateUrl(std::string("http://www.") + std::string(WebRequestPolicy::DefaultLegacyHost)),
        std::string("https://www.") + std::string(WebRequestPolicy::DefaultCurrentHost) + "/");
}

TEST_F(WebRequestPolicyTest, SendMigratesTheAddressBeforeSending) {
    WebRequestPolicy::SetHosts("legacy.test", "127.0.0.1");
    auto request = HttpRequest::Create("http://legacy.test:8080/winterOblimar_v2.txt");
    ASSERT_TRUE(Run(WebRequestPolicy::Send(request)));
    EXPECT_EQ(request->Url(), "https://127.0.0.1/winterOblimar_v2.txt");
}

TEST(WebRequestPolicyJsonTest, TryParseJsonAcceptsOnlyObjectsAndArrays) {
    struct Case {
        const char* text;
        bool accepted;
        // Differs from accepted for scalars: 42 is valid JSON and stays in the node, but the call
        // still returns false because callers expect an object or an array.
        bool parsed; // node holds the value (else null)
    };
    const Case cases[] = {
        {"{}", true, true},
        {"[]", true, true},
        {" {\"maps\": [{\"id\": \"a\"}]} ", true, true},
        {"", false, false},
        {"{\"maps\": [", false, false},
        {"[1] trailing", false, false},
        {"42", false, true},
        {"\"text\"", false, true},
        {"true", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with a value, so a failed parse has to clear the node actively; a node that was
        // null from the start would hide leftovers.
        nlohmann::json node = "stale";
        EXPECT_EQ(WebRequestPolicy::TryParseJson(c.text, node), c.accepted);
        EXPECT_EQ(!node.is_null(), c.parsed) << node.dump();
    }
    nlohmann::json node;
    ASSERT_TRUE(WebRequestPolicy::TryParseJson(R"({"maps": [{"id": "a"}]})", node));
    EXPECT_EQ(node["maps"][0]["id"], "a");
}

TEST_F(WebRequestPolicyTest, FailureRecordsLiveAndDieWithTheirRequest) {
    auto request = Request("/none");
    WebRequestPolicy::Fail(request, "first");
    // The later failure replaces the earlier one instead of being ignored or appended.
    WebRequestPolicy::Fail(request, "second");
    EXPECT_EQ(WebRequestPolicy::Error(request), "second");
    EXPECT_FALSE(WebRequestPolicy::Succeeded(request));

    std::weak_ptr<HttpRequest> watch = request;
    request.reset();
    // Fails if the stored failure held a share of the request, which would keep it alive for as
    // long as the record.
    EXPECT_TRUE(watch.expired());
    // A later request starts with no record.
    auto next = Request("/none");
    // The new request may be given the memory of the old one, so a record found by address alone
    // would surface here. The exact text for an unsent request is left open.
    EXPECT_NE(WebRequestPolicy::Error(next), "second");
}

// Logs when the coroutine frame that holds it is torn down, which makes the order of unwinding
// visible. It refers to the log, so the log must outlive the routine.
struct Closed {
    std::vector<std::string>& log;
    const char* name;
    ~Closed() { log.push_back(std::string(name) + " closed"); }
};

Routine Inner(std::vector<std::string>& log) {
    Closed closed{log, "inner"};
    // Waits one frame so that the exception is thrown from the frame loop, after Start has long
    // returned.
    co_await ob::WaitNextFrame{};
    log.push_back("inner throws");
    throw std::runtime_error("map archive is damaged");
}

Routine Middle(std::vector<std::string>& log, bool fail) {
    Closed closed{log, "middle"};
    co_await ob::WaitNextFrame{};
    if (fail) {
        // An exception from the inner routine comes out of this wait, so the line after it is
        // skipped and the local is destroyed on the way out.
        co_await Inner(log);
    }
    log.push_back("middle done");
}

Routine Outer(std::vector<std::string>& log, bool fail) {
    Closed closed{log, "outer"};
    co_await Middle(log, fail);
    log.push_back("outer done");
}

TEST_F(WebRequestPolicyTest, GuardEndsTheWholeTreeAtTheFirstExceptionAndReportsItOnce) {
    struct Case {
        bool fail;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {true, {"inner throws", "inner closed", "middle closed", "outer closed", "error: map archive is damaged"}},
        {false, {"middle done", "middle closed", "outer done", "outer closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail ? "failing" : "clean");
        std::vector<std::string> log;
        int errors = 0;
        const ob::RoutineHandle guard =
            Start(WebRequestPolicy::Guard(Outer(log, c.fail), [&](std::exception_ptr error) {
                ++errors;
                log.push_back("error: " + WebRequestPolicy::ExceptionMessage(error));
            }));
        // The nested wait went out to the frame loop.
        EXPECT_TRUE(ob::Routines::IsRunning(guard));
        EXPECT_TRUE(log.empty());
        ASSERT_TRUE(TickUntil([&] { return !ob::Routines::IsRunning(guard); }));
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(errors, c.fail ? 1 : 0);
    }
    std::vector<std::string> unused;
    // The missing handler is rejected by the call itself: the routine is never started here, so an
    // exception raised inside its body would not be seen.
    EXPECT_THROW(WebRequestPolicy::Guard(Outer(unused, false), nullptr), std::invalid_argument);
}

} // namespace
