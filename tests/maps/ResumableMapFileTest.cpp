/*
 * Drives ResumableMapFile downloads against a loopback server with scripted answers, then compares
 * the requests seen, the bytes on disk and the error with expected values. The fixture starts each
 * download as a routine and ticks the engine until that routine ends, so retry waits run on engine
 * time rather than wall time. Most of the expectations sit in case tables, where the list of Range
 * headers shows how much was kept between requests. The last test feeds the static header parsers
 * directly and needs neither engine nor server.
 */
#include "maps/ResumableMapFile.h"

#include "core/WebRequestModule.h"
#include "core/WebRequestPolicy.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/Files.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/core/Time.h"
#include "platform/net/HttpClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/MapFileServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using ob::test::LoopbackHttpServer;
using ob::test::MapFileServer;
using Answer = MapFileServer::Answer;

// Used for range arithmetic throughout the tables. The stall case keeps 3 MiB of the first range,
// so a chunk has to stay larger than that.
constexpr std::int64_t C = ResumableMapFile::ChunkBytes;
constexpr std::int64_t MiB = 1 << 20;

// Has no behaviour of its own. Downloads are tied to it, and the cancel case ends one by disabling
// it.
class Owner : public ob::Behaviour {
    OB_COMPONENT(Owner)
};

// The bytes depend only on count and seed, so a test can rebuild what the server holds instead of
// storing it. With the same seed a shorter string is the start of a longer one; a different seed
// stands for changed content.
std::string PatternBytes(std::size_t count, std::uint32_t seed = 0x9e3779b9u) {
    std::string bytes(count, '\0');
    std::uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low byte of such a generator repeats every 256 steps,
        // and bytes stored at a wrong offset could then compare equal.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Gives an empty string when the path cannot be opened, so a missing file compares equal to zero
// kept bytes. Tests that care about the difference also check that the path exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Both ends are inclusive, as HTTP ranges are: the first 1000 bytes are Range(0, 999).
std::string Range(std::int64_t first, std::int64_t last) {
    return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

ob::Crypto::Sha256Digest Digest(const std::string& bytes) { return ob::Crypto::Sha256Of(bytes); }

class ResumableMapFileTest : public ::testing::Test {
protected:
    // The client and the policy are shared by the whole process, so what an earlier test left
    // there is cleared before the module joins the engine.
    ResumableMapFileTest() {
        ob::HttpClient::Reset();
        WebRequestPolicy::Reset();
        engine.AddModule(std::make_unique<WebRequestModule>());
    }
    // This body runs while the engine, server and temp folder still exist, because members are
    // destroyed after it. The shared client, policy and task pool are therefore reset before the
    // things they may be working with go away.
    ~ResumableMapFileTest() override {
        WebRequestPolicy::Reset();
        ob::HttpClient::Reset();
        ob::TaskPool::Reset();
    }

    // Ticks frames of `dt` seconds of real time until `done`; frames wait briefly for the network in
    // between. False after 60 s of wall time.
    // While `file` stores on the worker the clock stands still, so that the disk's speed never
    // shows in the real-time waits measured.
    bool TickUntil(const std::function<bool()>& done, double dt, const ResumableMapFile* file = nullptr) {
        // The limit uses the steady clock, not engine time, so it still ends the loop when frames
        // advance by 0.
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The condition is tested before the first tick, so something already finished costs no
        // frame.
        while (!done()) {
            if (std::chrono::steady_clock::now() > stopAt) {
                return false;
            }
            engine.Tick(file != nullptr && file->HasPendingWrite() ? 0.0 : dt);
            ob::HttpClient::Instance().WaitForActivity(0.005);
        }
        return true;
    }

    // Collects what the callbacks report. It is appended to and never cleared, so two downloads
    // given the same Run add up in it.
    struct Run {
        // Real time at each request's start and end, in order.
        std::vector<double> starts;
        // The entry at i belongs to the request at i in starts, as long as each start is followed
        // by its end.
        std::vector<double> ends;
        std::vector<float> progress;
    };

    // One Download of `file` to its end.
    // The idle limit is long: a loaded machine may pause a transfer for a while, and only the stall
    // case (which passes its own) is about stalls.
    bool Download(const std::shared_ptr<ResumableMapFile>& file, Run& run, double retryDelay = 0.0,
                  std::function<void(int requestIndex)> onStart = nullptr, int idleSeconds = 60) {
        // The callback gets the request when one begins and null when it ends; that is how starts
        // and ends are told apart.
        auto active = [&run, onStart](const std::shared_ptr<ob::HttpRequest>& request) {
            if (request) {
                run.starts.push_back(ob::Time::RealtimeSinceStartup());
                if (onStart) {
                    // The number counts from 1, since the start has already been pushed: the
                    // second request gives 2. It runs inside the callback, so a test can act
                    // before that request goes further.
                    onStart(static_cast<int>(run.starts.size()));
                }
            } else {
                run.ends.push_back(ob::Time::RealtimeSinceStartup());
            }
        };
        auto progress = [&run](float share) { run.progress.push_back(share); };
        // 1ll << 30 is a size limit of 1 GiB, well above the files served here, so the limit plays
        // no part in these downloads.
        const ob::RoutineHandle handle =
            ob::Routines::Start(file->Download(owner, 1ll << 30, active, progress, 86400, idleSeconds, retryDelay));
        // Passing the file lets the clock stand still during its writes. True means only that the
        // routine ended, with or without an error; callers check Error() and Complete()
        // themselves.
        return TickUntil([&] { return !ob::Routines::IsRunning(handle); }, 0.05, file.get());
    }

    // Members are built in this order before the constructor body runs: the engine is there when
    // owner is created, but the web request module is not yet. Destruction goes the other way, so
    // the engine goes last.
    ob::Engine engine;
    LoopbackHttpServer server;
    ob::test::TempDir temp;
    Owner* owner = ob::GameObject::Create("map screen")->AddComponent<Owner>();
};

TEST_F(ResumableMapFileTest, TransfersResumeOnlyWhereTheKeptBytesAreStillValid) {
    // One row describes one file on the server, from setup to the final state. Ranges lists the
    // requests of both downloads when between is set, not just those of the second.
    struct Case {
        const char* name;
        std::int64_t size;
        std::string etag;
        // Before the first download: what the server does.
        std::function<void(MapFileServer&)> setup;
        // When set, a first download runs, then this changes the server before the download checked.
        std::function<void(MapFileServer&)> between;
        // Seconds of engine time. Most rows use 0 to retry without waiting; 2.0 is for rows where
        // a wait, or its absence, matters.
        double retryDelay;
        std::function<std::vector<std::string>(std::int64_t size)> ranges; // "" = no Range header
        std::string error;                   // empty: the file completes with the served bytes
        std::optional<std::string> digestOf; // the catalogue's digest is of these bytes; none: of the served ones
        // Called as the second request begins. The count comes from the shared Run, so combined
        // with between it would include requests of the first download.
        std::function<void(ResumableMapFile&, Owner&)> onSecondRequest;
    };
    const std::string etag = "\"v1\"";
    // The first request asks for a full chunk even for a 1000-byte file, because the size is not
    // known until an answer arrives. Later ranges end at the last byte of the file at most.
    const Case cases[] = {
        {"206 chain over three ranges", 2 * C + 1000, etag, nullptr, nullptr, 0.0,
         [](std::int64_t size) {
             // With 2 * C + 1000 bytes the third range is cut to 2 * C through 2 * C + 999.
             return std::vector<std::string>{Range(0, C - 1), Range(C, 2 * C - 1), Range(2 * C, size - 1)};
         },
         "", std::nullopt, nullptr},
        {"Range ignored: the 200 replaces", 3 * MiB, etag, [](MapFileServer& s) { s.SetHonourRange(false); }, nullptr,
         0.0, [](std::int64_t) { return std::vector<std::string>{Range(0, C - 1)}; }, "", std::nullopt, nullptr},
        {"stall after 3 MiB: kept, then the rest after the wait", C + 1000, etag,
         [](MapFileServer& s) { s.Script({Answer{.stallAfter = 3 * MiB}}); }, nullptr, 2.0,
         [](std::int64_t size) {
             // The second range starts at the 3 MiB kept. A full chunk from there would end at 3
             // MiB + C - 1, past the last byte at C + 999, so min picks size - 1.
             return std::vector<std::string>{Range(0, C - 1), Range(3 * MiB, std::min(3 * MiB + C - 1, size - 1))};
         },
         "", std::nullopt, nullptr},
        {"three failures in a row end it", 1000, etag,
         [](MapFileServer& s) {
             // All three requests ask from byte 0, as no failure brought bytes to keep. The third
             // failure is the last: the list holds no fourth request.
             s.Script({Answer{.status = 500}, Answer{.status = 503}, Answer{.status = 500}});
         },
         nullptr, 0.0, [](std::int64_t) { return std::vector<std::string>(3, Range(0, C - 1)); },
         "HTTP 500: map data was not received.", std::nullopt, nullptr},
        {"a good range sets the failure count back", 2 * C + 10, etag,
         [](MapFileServer& s) {
             // Four failures in all, but never more than two in a row. Once the five scripted
             // answers are used up the server answers normally, which serves the sixth and seventh
             // requests.
             s.Script({Answer{.status = 500}, Answer{.status = 500}, Answer{}, Answer{.status = 429},
                       Answer{.status = 408}});
         },
         nullptr, 0.0,
         [](std::int64_t size) {
             // The first range is asked three times and succeeds on the third; so does the second
             // range. The short last range, 2 * C through 2 * C + 9, needs one try.
             return std::vector<std::string>{Range(0, C - 1),       Range(0, C - 1),     Range(0, C - 1),
                                             Range(C, 2 * C - 1),   Range(C, 2 * C - 1), Range(C, 2 * C - 1),
                                             Range(2 * C, size - 1)};
         },
         "", std::nullopt, nullptr},
        {"weak ETag past 8 MiB: the whole file in one request", C + 100, "W/\"v1\"", nullptr, nullptr, 0.0,
         [](std::int64_t) {
             // A weak tag cannot vouch for exact bytes, so the first chunk is not extended. The
             // second request has no Range header and fetches all C + 100 bytes, including the C
             // already received.
             return std::vector<std::string>{Range(0, C - 1), ""};
         },
         "", std::nullopt, nullptr},
        {"no ETag past 8 MiB: the whole file in one request", C + 100, "", nullptr, nullptr, 0.0,
         [](std::int64_t) {
             return std::vector<std::string>{Range(0, C - 1), ""};
         },
         "", std::nullopt, nullptr},
        {"new ETag: the 200 replaces the partial file", C + 100, etag,
         [](MapFileServer& s) {
             // The first answer breaks off after 1000 bytes. The retry from there gets a 404,
             // which ends the first download and leaves those 1000 bytes for the second one to
             // build on.
             s.Script({Answer{.cutAfter = 1000}, Answer{.status = 404}});
         },
         [](MapFileServer& s) {
             // The size stays the same, so a length check alone could not reveal the change; only
             // the new tag does.
             s.SetBytes(PatternBytes(C + 100, 77));
             s.SetETag("\"v2\"");
         },
         0.0,
         [](std::int64_t size) {
             // The first two belong to the first download. The third asks to resume at 1000, but
             // the tag no longer matches, so the server sends the whole new file and no fourth
             // request is needed.
             return std::vector<std::string>{Range(0, C - 1), Range(1000, size - 1), Range(1000, size - 1)};
         },
         "", std::nullopt, nullptr},
        {"416: the file starts again", 5000, etag,
         [](MapFileServer& s) {
             // As in the row above, 1000 bytes are left over. Here the tag stays the same and only
             // the file shrinks to 500 bytes.
             s.Script({Answer{.cutAfter = 1000}, Answer{.status = 404}});
         },
         [](MapFileServer& s) { s.SetBytes(PatternBytes(500, 5)); }, 0.0,
         [](std::int64_t) {
             // The third request asks for 1000 through 4999 of a file that now has 500 bytes,
             // which cannot be satisfied. The fourth therefore starts from byte 0 with a full
             // chunk, as for an unknown size.
             return std::vector<std::string>{Range(0, C - 1), Range(1000, 4999), Range(1000, 4999), Range(0, C - 1)};
         },
         "", std::nullopt, nullptr},
        {"404 gives up at once", 1000, etag, [](MapFileServer& s) { s.Script({Answer{.status = 404}}); }, nullptr, 2.0,
         [](std::int64_t) { return std::vector<std::string>{Range(0, C - 1)}; }, "HTTP 404: map data was not received.",
         std::nullopt, nullptr},
        {"gzip is refused", 1000, etag, [](MapFileServer& s) { s.SetAlways(Answer{.gzip = true}); }, nullptr, 0.0,
         [](std::int64_t) { return std::vector<std::string>(3, Range(0, C - 1)); },
         "Encoded map responses cannot be resumed safely.", std::nullopt, nullptr},
        {"a shifted range is refused", 1000, etag, [](MapFileServer& s) { s.SetAlways(Answer{.shift = 10}); }, nullptr,
         0.0, [](std::int64_t) { return std::vector<std::string>(3, Range(0, C - 1)); },
         "The server returned an unexpected map range.", std::nullopt, nullptr},
        {"a length that does not match the range is refused", 1000, etag,
         [](MapFileServer& s) { s.SetAlways(Answer{.shortLength = true}); }, nullptr, 0.0,
         [](std::int64_t) { return std::vector<std::string>(3, Range(0, C - 1)); },
         "The map range length is inconsistent.", std::nullopt, nullptr},
        {"a refused range after a good one leaves exactly the kept bytes", 2 * C + 10, etag,
         [](MapFileServer& s) {
             // One good chunk, then three refused answers in a row, which end the download.
             s.Script({Answer{}, Answer{.shift = 10}, Answer{.shortLength = true}, Answer{.shift = 10}});
         },
         nullptr, 0.0,
         [](std::int64_t) {
             // The start stays at C through all three refusals: none of them moves the kept length
             // forward or back.
             return std::vector<std::string>{Range(0, C - 1), Range(C, 2 * C - 1), Range(C, 2 * C - 1),
                                             Range(C, 2 * C - 1)};
         },
         "The server returned an unexpected map range.", std::nullopt, nullptr},
        {"cancel between ranges keeps the first", 2 * C, etag, nullptr, nullptr, 2.0,
         [](std::int64_t) { return std::vector<std::string>{Range(0, C - 1)}; }, "Download cancelled.", std::nullopt,
         [](ResumableMapFile&, Owner& o) { o.SetEnabled(false); }},
        {"a file that does not match the catalogue is dropped", 5000, etag, nullptr, nullptr, 0.0,
         [](std::int64_t) { return std::vector<std::string>{Range(0, C - 1)}; },
         "The map file does not match the catalogue.", std::string("other bytes"), nullptr},
    };

    int index = 0;
    // Each row gets its own server path and target file, so nothing kept by one row can reach the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cancel row leaves the owner disabled, which would cancel the downloads of later
        // rows.
        owner->SetEnabled(true);
        const std::string path = "/map" + std::to_string(index++);
        MapFileServer file(server, path);
        file.SetBytes(PatternBytes(static_cast<std::size_t>(c.size)));
        file.SetETag(c.etag);
        if (c.setup) {
            c.setup(file);
        }
        const fs::path target = temp / (path.substr(1) + ".Resource");
        std::optional<ob::Crypto::Sha256Digest> digest;
        std::string served = PatternBytes(static_cast<std::size_t>(c.size));
        auto transfer = ResumableMapFile::Create(file.Url(), target, std::nullopt);
        Run run;
        // The same transfer object runs both downloads, so what it knows about the partial file
        // carries over. No digest is given, because the served bytes change on the way.
        if (c.between) {
            ASSERT_TRUE(Download(transfer, run, c.retryDelay));
            EXPECT_FALSE(transfer->Complete());
            // Rows with between have to leave exactly 1000 bytes behind; their setups cut the
            // first answer there.
            EXPECT_EQ(transfer->Received(), 1000);
            c.between(file);
            // Rebuilds the bytes that the row's between function put on the server, told apart by
            // size: 5000 means the 416 row. A new row with between needs its bytes matched here as
            // well.
            served = c.size == 5000 ? PatternBytes(500, 5) : PatternBytes(static_cast<std::size_t>(c.size), 77);
        }
        if (!c.between) {
            // With digestOf set, the digest is of other bytes, so the transfer itself succeeds and
            // only the final comparison fails.
            digest = Digest(c.digestOf.value_or(served));
            transfer = ResumableMapFile::Create(file.Url(), target, digest);
        }
        auto onStart = [&](int request) {
            if (request == 2 && c.onSecondRequest) {
                c.onSecondRequest(*transfer, *owner);
            }
        };
        // The checks below are chosen by the start of the row's name, so renaming a row that
        // begins with "stall", "a refused range" or "cancel" silently drops its special checks.
        // The stall row also gets a 2 second idle limit here, so that the stalled request ends
        // soon.
        const bool stall = std::string(c.name).rfind("stall", 0) == 0;
        ASSERT_TRUE(Download(transfer, run, c.retryDelay, onStart, stall ? 2 : 60));

        std::vector<std::string> ranges;
        for (const MapFileServer::Seen& seen : file.Requests()) {
            ranges.push_back(seen.range);
        }
        EXPECT_EQ(ranges, c.ranges(c.size));
        EXPECT_EQ(transfer->Error().value_or(""), c.error);
        // Holds after success and failure alike: no response file is left beside the target.
        EXPECT_FALSE(fs::exists(transfer->ResponsePath()));
        if (c.error.empty()) {
            EXPECT_TRUE(transfer->Complete());
            EXPECT_EQ(transfer->Received(), static_cast<std::int64_t>(served.size()));
            EXPECT_TRUE(ReadFile(target) == served) << "file of " << ReadFile(target).size() << " bytes";
            ASSERT_FALSE(run.progress.empty());
            EXPECT_EQ(run.progress.back(), 1.0f);
        } else {
            EXPECT_FALSE(transfer->Complete());
            // Received() has to agree with the disk after a failure too. A target that is gone
            // counts as length 0, which fits the dropped file of the catalogue row.
            EXPECT_EQ(transfer->Received(), static_cast<std::int64_t>(ob::Files::LengthOrZero(target)));
            // What stays is the start of the file as served, nothing of the refused answers.
            EXPECT_TRUE(ReadFile(target) == served.substr(0, static_cast<std::size_t>(transfer->Received())));
        }
        if (std::string(c.name).rfind("a refused range", 0) == 0) {
            EXPECT_EQ(transfer->Received(), C);
        }
        // Every request after the first of a file sends the validator of the bytes kept.
        const auto seen = file.Requests();
        // If-Range is expected exactly when a request resumes past byte 0. In the 416 row requests
        // 2 and 3 carry it; 1 and 4, which start at 0, do not. A request without a Range header
        // carries none either.
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const bool resumed = seen[i].range.rfind("bytes=0-", 0) != 0 && !seen[i].range.empty();
            EXPECT_EQ(seen[i].ifRange.empty(), !resumed) << "request " << i;
        }
        if (stall) {
            // 3 MiB kept, one wait of the retry delay between the stalled request and the next.
            ASSERT_EQ(run.starts.size(), 2u);
            const double wait = run.starts[1] - run.ends[0];
            // The small tolerance covers rounding from adding up frame times. The upper bound
            // allows four extra frames of 0.05 s.
            EXPECT_GE(wait, 2.0 - 1e-6);
            EXPECT_LT(wait, 2.0 + 0.2);
        }
        if (std::string(c.name).rfind("cancel", 0) == 0) {
            EXPECT_EQ(transfer->Received(), C);
            // Two requests began, yet the server saw only the first range: the owner was disabled
            // in the start callback of the second, before it reached the server.
            EXPECT_EQ(run.starts.size(), 2u) << "a cancelled download waits for no retry";
        }
        if (c.digestOf) {
            // Bytes that fail the digest cannot be resumed from, so both the count and the file go
            // back to nothing.
            EXPECT_EQ(transfer->Received(), 0);
            EXPECT_FALSE(fs::exists(target));
        }
    }
}

TEST_F(ResumableMapFileTest, ACompleteFileIsNotFetchedAgainUnlessItChangedOnDisk) {
    MapFileServer file(server, "/map");
    const std::string bytes = PatternBytes(4000);
    file.SetBytes(bytes);
    file.SetETag("\"v1\"");
    auto transfer = ResumableMapFile::Create(file.Url(), temp / "Resource");
    Run run;
    ASSERT_TRUE(Download(transfer, run));
    ASSERT_TRUE(transfer->Complete());
    // The second download ends without contacting the server, so the request count below stays at
    // 1.
    ASSERT_TRUE(Download(transfer, run));
    EXPECT_EQ(file.Requests().size(), 1u);
    EXPECT_FALSE(transfer->Error());

    // Someone truncated it: fetched again from the start.
    fs::resize_file(temp / "Resource", 100);
    ASSERT_TRUE(Download(transfer, run));
    EXPECT_TRUE(transfer->Complete());
    ASSERT_EQ(file.Requests().size(), 2u);
    // The remaining 100 bytes are not resumed from: the request starts at 0, not at 100.
    EXPECT_EQ(file.Requests()[1].range, Range(0, C - 1));
    EXPECT_TRUE(ReadFile(temp / "Resource") == bytes);
}

TEST_F(ResumableMapFileTest, LimitsAndAddressesAreCheckedBeforeAnyRequest) {
    struct Case {
        const char* name;
        std::string url;
        std::int64_t limit;
        std::string error;
    };
    // Each row breaks one rule only: the first has a valid address with a limit of 0, the other
    // two a usable limit with a bad address.
    const Case cases[] = {
        {"no limit", server.Url("/map"), 0, "Map exceeds the size limit."},
        {"not http", "ftp://127.0.0.1/map", 1000, "Invalid map download URL."},
        {"relative", "maps/Resource", 1000, "Invalid map download URL."},
    };
    for (const Case& c : cases) {
        auto transfer = ResumableMapFile::Create(c.url, temp / "Resource");
        // A null owner and null callbacks are accepted, so a download can run without a component
        // to tie it to.
        const ob::RoutineHandle handle =
            ob::Routines::Start(transfer->Download(nullptr, c.limit, nullptr, nullptr, 10, 5, 0.0));
        ASSERT_TRUE(TickUntil([&] { return !ob::Routines::IsRunning(handle); }, 0.05));
        EXPECT_EQ(transfer->Error().value_or(""), c.error) << c.name;
    }
    // A file declared larger than the limit stores nothing.
    MapFileServer file(server, "/big");
    file.SetBytes(PatternBytes(5000));
    file.SetETag("\"v1\"");
    auto transfer = ResumableMapFile::Create(file.Url(), temp / "Big");
    // 5000 bytes are served against a limit of 4000. The answer is refused by its declared size,
    // so not even the first 4000 bytes are written.
    const ob::RoutineHandle handle =
        ob::Routines::Start(transfer->Download(nullptr, 4000, nullptr, nullptr, 10, 5, 0.0));
    ASSERT_TRUE(TickUntil([&] { return !ob::Routines::IsRunning(handle); }, 0.05));
    EXPECT_EQ(transfer->Error().value_or(""), "Map response exceeds its declared size or the map size limit.");
    EXPECT_EQ(transfer->Received(), 0);
    EXPECT_FALSE(fs::exists(temp / "Big"));
}

TEST_F(ResumableMapFileTest, ADownloadStoppedMidRequestResumesAfterTheBytesItKept) {
    MapFileServer file(server, "/map");
    const std::string bytes = PatternBytes(static_cast<std::size_t>(2 * C + 100));
    file.SetBytes(bytes);
    file.SetETag("\"v1\"");
    // The first chunk arrives whole; the second answer goes silent after 1 MiB, which holds the
    // download in the middle of a request.
    file.Script({Answer{}, Answer{.stallAfter = MiB}});
    const fs::path target = temp / "Resource";
    auto transfer = ResumableMapFile::Create(file.Url(), target);
    // Someone (a progress display, say) still holds the stopped download's request.
    std::shared_ptr<ob::HttpRequest> held;
    // The null that marks a request's end is skipped, so held keeps the latest request alive after
    // the routine is stopped. Its transfer cannot end merely because the last reference went away.
    auto keep = [&held](const std::shared_ptr<ob::HttpRequest>& request) {
        if (request) {
            held = request;
        }
    };
    const ob::RoutineHandle first =
        ob::Routines::Start(transfer->Download(nullptr, 1ll << 30, keep, nullptr, 86400, 60, 0.0));
    // Waits until the extra 1 MiB is really on disk, so that the stop leaves more bytes in the
    // file than finished ranges account for.
    ASSERT_TRUE(TickUntil([&] { return ob::Files::LengthOrZero(target) >= static_cast<std::uint64_t>(C + MiB); }, 0.05,
                          transfer.get()));
    ob::Routines::Stop(first);
    // The file holds C + 1 MiB by now, but only the finished range counts. A stalled request that
    // runs into its idle limit keeps its partial bytes; one stopped from outside does not.
    EXPECT_EQ(transfer->Received(), C);

    const ob::RoutineHandle second =
        ob::Routines::Start(transfer->Download(nullptr, 1ll << 30, nullptr, nullptr, 86400, 60, 0.0));
    // Checked before any further tick: starting the new download aborts the old request at once,
    // so late data from it cannot land in the file being written again.
    EXPECT_EQ(held->State(), ob::HttpState::Aborted);
    ASSERT_TRUE(TickUntil([&] { return !ob::Routines::IsRunning(second); }, 0.05, transfer.get()));
    EXPECT_EQ(transfer->Error().value_or(""), "");
    EXPECT_TRUE(ReadFile(target) == bytes);
    std::vector<std::string> ranges;
    for (const MapFileServer::Seen& seen : file.Requests()) {
        ranges.push_back(seen.range);
    }
    // The second range appears twice because it is fetched again from C, not from C + 1 MiB.
    EXPECT_EQ(ranges, (std::vector<std::string>{Range(0, C - 1), Range(C, 2 * C - 1), Range(C, 2 * C - 1),
                                                Range(2 * C, 2 * C + 99)}));
}

TEST_F(ResumableMapFileTest, APartialPathThatIsNoPlainFileNeverPassesBytesOn) {
    MapFileServer file(server, "/map");
    const std::string bytes = PatternBytes(5000);
    file.SetBytes(bytes);
    file.SetETag("\"v1\"");
    const fs::path outside = temp / "outside";
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // download starts.
    std::ofstream(outside) << "keep";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool fails; // else the thing is dropped and the file fetched in its place
    };
    // The first three are refused with an error and left in place. A link to an existing file is
    // replaced by a plain file, without writing through to what it points at.
    const Case cases[] = {
        {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, true},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, true},
        {"a link to nowhere", [&](const fs::path& at) { fs::create_symlink(temp / "nowhere", at); }, true},
        {"a link to a file", [&](const fs::path& at) { fs::create_symlink(outside, at); }, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = temp / ("Resource" + std::to_string(index++));
        c.make(target);
        auto transfer = ResumableMapFile::Create(file.Url(), target);
        const ob::RoutineHandle handle =
            ob::Routines::Start(transfer->Download(nullptr, 1 << 20, nullptr, nullptr, 10, 5, 0.0));
        ASSERT_TRUE(TickUntil([&] { return !ob::Routines::IsRunning(handle); }, 0.05));
        if (c.fails) {
            // The message names only the file, not its folder.
            EXPECT_EQ(transfer->Error().value_or(""),
                      "Map cache write failed: " + target.filename().string() + " is not a regular file");
            EXPECT_EQ(transfer->Received(), 0);
        } else {
            EXPECT_EQ(transfer->Error().value_or(""), "");
            // Reading through a link would give the same bytes, so the link itself has to be ruled
            // out separately.
            EXPECT_FALSE(ob::Files::IsLink(target));
            EXPECT_TRUE(ReadFile(target) == bytes);
        }
    }
    // Neither link was followed for writing: the linked file keeps its text, and the missing one
    // was not created.
    EXPECT_EQ(ReadFile(outside), "keep");
    EXPECT_FALSE(fs::exists(temp / "nowhere"));
    // Counted over all four rows: the refused ones fail before any request is sent, so the single
    // one belongs to the replaced link.
    EXPECT_EQ(file.Requests().size(), 1u);
}

TEST(ResumableMapFileHeaders, ContentRangeLengthAndETagParsers) {
    struct RangeCase {
        std::string value;
        bool ok;
        std::int64_t first, last, total;
    };
    // The last byte is inclusive, so 0-999/1000 is the whole file and 0-1000/1000 runs one past
    // it. The unit may be in either case, but signs, inner spaces, an unknown total and numbers
    // beyond 64 bits are refused.
    const RangeCase ranges[] = {
        {"bytes 0-99/1000", true, 0, 99, 1000},
        {"BYTES 10-10/11", true, 10, 10, 11},
        {"bytes 0-999/1000", true, 0, 999, 1000},
        {"bytes 0-1000/1000", false, 0, 0, 0},
        {"bytes 5-4/1000", false, 0, 0, 0},
        {"bytes */1000", false, 0, 0, 0},
        {"bytes 0-99/*", false, 0, 0, 0},
        {"bytes 0-99", false, 0, 0, 0},
        {"bytes -5-99/1000", false, 0, 0, 0},
        {"bytes +0-99/1000", false, 0, 0, 0},
        {"bytes 0- 99/1000", false, 0, 0, 0},
        {"bytes 0-/1000", false, 0, 0, 0},
        {"bytes0-99/1000", false, 0, 0, 0},
        {"items 0-99/1000", false, 0, 0, 0},
        {"bytes 0-99/0", false, 0, 0, 0},
        {"bytes 0-99/99999999999999999999", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const RangeCase& c : ranges) {
        // -7 cannot come from a valid header, so an output left unset on success would show. After
        // a refusal the outputs are not checked.
        std::int64_t first = -7;
        std::int64_t last = -7;
        std::int64_t total = -7;
        EXPECT_EQ(ResumableMapFile::TryContentRange(c.value, first, last, total), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(std::tuple(first, last, total), std::tuple(c.first, c.last, c.total)) << c.value;
        }
    }
    struct LengthCase {
        std::string value;
        std::int64_t length; // 0: refused
    };
    // Digits only, and more than zero. The last value is 2^63, one more than a signed 64-bit
    // number can hold.
    const LengthCase lengths[] = {
        {"1", 1},  {"8388608", 8388608}, {"0", 0}, {"-1", 0},   {"+5", 0},  {" 5", 0},
        {"5 ", 0}, {"5.0", 0},           {"", 0},  {"0x10", 0}, {"1e3", 0}, {"9223372036854775808", 0}};
    for (const LengthCase& c : lengths) {
        std::int64_t length = 0;
        EXPECT_EQ(ResumableMapFile::TryLength(c.value, length), c.length > 0) << c.value;
        // A refused value has to leave 0 in the output, not a partly parsed number such as the 5
        // of "5.0".
        EXPECT_EQ(length, c.length) << c.value;
    }
    struct TagCase {
        std::optional<std::string> value;
        std::optional<std::string> strong;
    };
    // A strong tag keeps its quotes in the result. A lone quote is refused, as it cannot be both
    // the opening and the closing one, while an empty quoted tag is valid.
    const TagCase tags[] = {{"\"abc\"", "\"abc\""}, {"W/\"abc\"", std::nullopt},
                            {"abc", std::nullopt},  {"\"", std::nullopt},
                            {"\"\"", "\"\""},       {std::nullopt, std::nullopt}};
    for (const TagCase& c : tags) {
        EXPECT_EQ(ResumableMapFile::StrongETag(c.value), c.strong) << c.value.value_or("(none)");
    }
}

} // namespace
