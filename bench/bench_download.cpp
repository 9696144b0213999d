// Downloads a 256 MiB file from a loopback server to disk in 8 MiB range requests through
// ob::HttpClient, then in one request with the curl command line tool, and compares throughput and
// the client's peak memory growth. Then a 200 MiB map file the game's way: a download session's
// ResumableMapFile in the frame loop (ranges streamed into the partial file, judged on the worker
// pool), the server cutting the connection at 40 % and the transfer resuming after the bytes it
// kept, beside curl's one-shot download of the same file. Last line of output: one JSON object with
// the figures and goals.
//
// Usage: bench_download [--rounds N] [--mib SIZE] [--map-mib SIZE]

#include "core/WebRequestModule.h"
#include "core/WebRequestPolicy.h"
#include "maps/MapDownloadCache.h"
#include "maps/ResumableMapFile.h"
#include "platform/core/Engine.h"
#include "platform/core/Routine.h"
#include "platform/core/Task.h"
#include "platform/net/HttpClient.h"

// The loopback server comes with oblimar_test_support (tests/ on the include path, cpp-httplib
// linked); without that link this program only says what it lacks, so the build stays green.
#if __has_include("support/LoopbackHttpServer.h")
#include "support/LoopbackHttpServer.h"
#include "support/MapFileServer.h"
// Selects the real program further down. Without the test support headers, only the short main at
// the end of the file is built.
#define OBLIMAR_BENCH_HAS_SERVER 1
#endif

#include "ProcessMemory.h"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef OBLIMAR_BENCH_HAS_SERVER

// Declared at global scope on purpose: inside the unnamed namespace below, the same line would
// name a separate variable with internal linkage and not the C library's environment.
extern char** environ;

namespace {

constexpr double RatioGoal = 0.9;
constexpr double MapFileRatioGoal = 0.75;
constexpr double MapFileCutShare = 0.4; // where the server cuts the map file's transfer
constexpr double RssGrowthGoalMib = 32.0;
// Size of every range but possibly the last one, which ends where the file does.
constexpr std::int64_t RangeBytes = 8ll << 20;
constexpr double Mib = 1024.0 * 1024.0;
// Only printed in the report. Nothing here hands it to the client, so it has to be kept equal to
// the client's own default by hand.
constexpr double PollBudgetMs = 4.0; // HttpClient's default

// Monotonic, so a change of the system clock can't disturb a timing. The starting point is
// arbitrary: only differences between two calls mean anything.
double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

using bench::StatusKib;

using bench::ResetPeakRss;

// Fills the file with output of a xorshift generator in whole 1 MiB chunks, so a size that isn't a
// multiple of 1 MiB is rounded up. Callers pass whole mebibytes, which makes the file exactly
// `size` bytes long. The fixed seed gives the same bytes on every run.
bool WriteSource(const std::filesystem::path& path, std::int64_t size) {
    std::vector<char> chunk(1 << 20);
    std::uint64_t state = 0x243f6a8885a308d3ull;
    // The state must not start at zero, because xorshift would then produce nothing but zeros.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    for (std::int64_t written = 0; written < size; written += static_cast<std::int64_t>(chunk.size())) {
        for (std::size_t i = 0; i < chunk.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(chunk.data() + i, &state, 8);
        }
        if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
            std::fclose(file);
            return false;
        }
    }
    // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close
    // after every write succeeded.
    return std::fclose(file) == 0;
}

// Compares in 1 MiB blocks, so the memory used doesn't depend on the file size. A file that can't
// be opened starts in a failed state without end-of-file, so the loop is skipped and the result is
// false.
bool SameContent(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    while (first && second) {
        first.read(x.data(), static_cast<std::streamsize>(x.size()));
        second.read(y.data(), static_cast<std::streamsize>(y.size()));
        // The counts are compared first, which catches files of different length. For an 8 MiB
        // file the ninth read returns 0 bytes in both streams, compares equal and sets the
        // end-of-file flags the return value needs.
        if (first.gcount() != second.gcount() || !std::equal(x.begin(), x.begin() + first.gcount(), y.begin())) {
            return false;
        }
    }
    return first.eof() && second.eof();
}

// Seconds for the whole download through the client, or a negative value on failure.
double DownloadWithClient(ob::HttpClient& client, const std::string& url, const std::filesystem::path& out,
                          std::int64_t size) {
    // Each range is appended to the file, so leftovers of an earlier run would end up in front of
    // the new bytes.
    std::ofstream(out, std::ios::binary | std::ios::trunc).close();
    const double start = Seconds();
    for (std::int64_t offset = 0; offset < size; offset += RangeBytes) {
        // HTTP ranges include their last byte, hence the - 1. For 20 MiB the ranges are 0-8388607,
        // 8388608-16777215 and 16777216-20971519, the last one 4 MiB long.
        const std::int64_t last = std::min(offset + RangeBytes, size) - 1;
        auto request = ob::HttpRequest::Create(url);
        request->SetRange(offset, last);
        request->SetFileSink(out, true);
        request->SetTimeoutSeconds(120.0);
        client.Start(request);
        // The next range may start only once this one is complete, since the order of appending is
        // the order in the file. The wait limit lies above the request's own 120 s timeout, so the
        // request normally gives up first. Status 206 is required because a 200 would carry the
        // whole file and not the range asked for.
        if (!client.Wait(request, 180.0) || request->State() != ob::HttpState::Succeeded ||
            request->StatusCode() != 206 || request->BytesReceived() != last - offset + 1) {
            std::fprintf(stderr, "range %lld-%lld failed: %s, status %d, %s\n", static_cast<long long>(offset),
                         static_cast<long long>(last), std::string(ob::HttpStateName(request->State())).c_str(),
                         request->StatusCode(), request->ErrorMessage().c_str());
            return -1.0;
        }
    }
    return Seconds() - start;
}

// Seconds for downloading `bytes` the way the game does: one Poll() per 60 Hz frame, sleeping out
// the rest of each frame.
double DownloadFramePaced(ob::HttpClient& client, const std::string& url, const std::filesystem::path& out,
                          std::int64_t bytes) {
    std::ofstream(out, std::ios::binary | std::ios::trunc).close();
    const auto frame = std::chrono::microseconds(16667);
    const double start = Seconds();
    // An absolute deadline that advances by one frame per poll. Time spent in Poll() comes out of
    // the sleep and doesn't lengthen the frame; after an overrun the sleep returns at once until
    // the schedule is caught up.
    auto next = std::chrono::steady_clock::now();
    for (std::int64_t offset = 0; offset < bytes; offset += RangeBytes) {
        auto request = ob::HttpRequest::Create(url);
        request->SetRange(offset, std::min(offset + RangeBytes, bytes) - 1);
        request->SetFileSink(out, true);
        client.Start(request);
        // Even a range that completes early in a frame sleeps out that frame before the next one
        // is requested, so the range size limits the throughput this can reach.
        while (!request->IsDone()) {
            client.Poll();
            next += frame;
            std::this_thread::sleep_until(next);
        }
        if (request->State() != ob::HttpState::Succeeded || request->StatusCode() != 206) {
            return -1.0;
        }
    }
    return Seconds() - start;
}

// Seconds for `curl -o out url`, or a negative value on failure.
double DownloadWithCurlTool(const std::string& url, const std::filesystem::path& out) {
    const std::string outPath = out.string();
    // --fail turns HTTP error statuses into a non-zero exit code; otherwise curl would save the
    // error page and report success.
    std::vector<std::string> args = {"curl", "--silent", "--show-error", "--fail", "--output", outPath, url};
    // Holds pointers into the strings of args, so args must be complete before this is filled and
    // must outlive the spawn call. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // The time includes starting the curl process and waiting for it to exit, not just the
    // transfer.
    const double start = Seconds();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run curl: %s\n", std::strerror(errno));
        return -1.0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = Seconds() - start;
    // Being killed by a signal counts as a failure too, not only a non-zero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl failed with status %d\n", status);
        return -1.0;
    }
    return elapsed;
}

struct MapFileRun {
    bool ok = false;
    double seconds = 0.0;
    double longestFrameMs = 0.0;
    double storeSeconds = 0.0; // wall time while a worker store ran (no request in flight meanwhile)
    // Peak resident size minus the resident size just before the download. It covers the whole
    // process, not the client alone.
    long peakGrowthKib = 0;
    std::int64_t bytesFetched = 0; // body bytes the server sent
    bool resumedAfterCut = false;  // the request after the cut asked for the bytes after those kept
    int requests = 0;
};

// One map file through a download session in the frame loop: the engine ticks on real time as fast as
// it can (waiting for the network only while no store runs), the server cuts the answer that crosses
// MapFileCutShare of the file, and the transfer resumes with no retry delay, so the figure is transfer
// and disk work only.
MapFileRun DownloadMapFile(const std::filesystem::path& source, const std::filesystem::path& data, std::int64_t size) {
    MapFileRun run;
    ob::test::LoopbackHttpServer server;
    ob::test::MapFileServer file(server, "/maps/City/Resource");
    file.SetFile(source);
    file.SetETag("\"bench\"");
    const std::int64_t chunk = ResumableMapFile::ChunkBytes;
    // The odd 12345 bytes keep the cut away from round offsets. For 200 MiB the cut falls at
    // 83886080 + 12345 = 83898425; without the addition, any chunk size that divides 80 MiB would
    // put it exactly on a chunk border.
    const auto cutAt = static_cast<std::int64_t>(static_cast<double>(size) * MapFileCutShare) + 12345;
    // One plain answer for each whole chunk before the cut, then one that breaks off inside the
    // next chunk. If a chunk were 8 MiB, 83898425 would give ten plain answers and a cut after
    // 12345 bytes of the eleventh.
    std::vector<ob::test::MapFileServer::Answer> script(static_cast<std::size_t>(cutAt / chunk));
    script.push_back({.cutAfter = cutAt % chunk});
    file.Script(script);

    // Client, policy and cache are process-wide and shared by all rounds, so each round clears
    // them before it sets its own root and asks for a session.
    ob::HttpClient::Reset();
    WebRequestPolicy::Reset();
    MapDownloadCache::ResetMemory();
    MapDownloadCache::SetPersistentRoot(data);
    {
        // The inner scope destroys the engine before the process-wide objects it works with are
        // reset below.
        ob::Engine engine;
        engine.AddModule(std::make_unique<WebRequestModule>());
        const auto session = MapDownloadCache::Get("City", "1", file.Url(), server.Url("/maps/City/Scene"));
        const auto transfer = session->Resource;
        ::sync();
        // Taken once the server, engine and session exist, so their memory isn't counted as
        // growth.
        const long baseline = StatusKib("VmRSS");
        // VmHWM is a high-water mark. Without the reset it could still hold a peak from an earlier
        // round or from the plain client download.
        ResetPeakRss();
        const ob::RoutineHandle handle =
            ob::Routines::Start(transfer->Download(nullptr, size, nullptr, nullptr, 600, 15, 0.0));
        const double start = Seconds();
        double last = start;
        double longest = 0.0;
        double storeSeconds = 0.0;
        while (ob::Routines::IsRunning(handle)) {
            const double now = Seconds();
            // Adds the time since the previous pass when a store is pending at its end, so the
            // total is accurate to about one pass of the loop.
            if (transfer->HasPendingWrite()) {
                storeSeconds += now - last;
            }
            engine.Tick(now - last);
            // Measures the tick alone; the wait for the network below isn't part of the longest
            // frame.
            longest = std::max(longest, Seconds() - now);
            // Set to the start of this pass and not its end, so the next tick's delta also covers
            // the wait below and game time keeps up with real time.
            last = now;
            // Sleeps up to 2 ms for network activity. During a store no request is in flight to
            // wake it, so the loop keeps ticking instead and notices the end of the store without
            // delay.
            if (!transfer->HasPendingWrite()) {
                ob::HttpClient::Instance().WaitForActivity(0.002);
            }
        }
        // Time and peak memory are read before the content comparison, whose file reads and
        // buffers would otherwise count towards both.
        run.seconds = Seconds() - start;
        run.storeSeconds = storeSeconds;
        run.peakGrowthKib = StatusKib("VmHWM") - baseline;
        run.longestFrameMs = longest * 1000.0;
        run.ok = transfer->Complete() && SameContent(source, transfer->Path());
        if (!run.ok) {
            std::fprintf(stderr, "map file download failed: %s\n", transfer->Error().value_or("differs").c_str());
        }
        const auto requests = file.Requests();
        run.requests = static_cast<int>(requests.size());
        // Requests and scripted answers pair up by index, so the script's length is the index of
        // the first request after the one that was cut.
        const std::size_t afterCut = script.size();
        // The size check guards the index when the transfer stopped early. The range must begin
        // with the cut offset, for example "bytes=83898425-"; an earlier offset would mean kept
        // bytes were requested again.
        run.resumedAfterCut = requests.size() > afterCut &&
                              requests[afterCut].range.rfind("bytes=" + std::to_string(cutAt) + "-", 0) == 0;
        run.bytesFetched = file.BytesSent();
        // Removes the finished map so that the next round has to download it again. It comes after
        // the comparison, which reads the same files.
        MapDownloadCache::DeleteDirectory(session->Directory);
    }
    MapDownloadCache::ResetMemory();
    WebRequestPolicy::Reset();
    ob::HttpClient::Reset();
    ob::TaskPool::Reset();
    return run;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    std::int64_t sizeMib = 256;
    std::int64_t mapMib = 200;
    // Options come in pairs: an unknown name is skipped with its value, and a lone last argument
    // is ignored. Text that isn't a number parses as 0 and is raised to the minimum, so "--mib x"
    // gives 8 MiB.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--mib") == 0) {
            sizeMib = std::max<std::int64_t>(8, std::atoll(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--map-mib") == 0) {
            mapMib = std::max<std::int64_t>(16, std::atoll(argv[i + 1]));
        }
    }
    const std::int64_t mapSize = mapMib << 20;
    const std::int64_t size = sizeMib << 20;

    std::string pattern = (std::filesystem::temp_directory_path() / "oblimar-bench-XXXXXX").string();
    // mkdtemp writes the generated name over the XXXXXX in place, so the string has to be
    // writable.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const auto source = folder / "map.bin";
    const auto clientOut = folder / "client.bin";
    const auto curlOut = folder / "curl.bin";
    // Later failures set this instead of returning, so that control still reaches the removal of
    // the folder at the end, after the servers and the client in the inner scope are gone.
    int exitCode = 0;
    {
        if (!WriteSource(source, size)) {
            std::fprintf(stderr, "cannot write the source file\n");
            std::filesystem::remove_all(folder);
            return 1;
        }
        ob::test::LoopbackHttpServer server;
        server.ServeFile("/map.bin", source);
        const std::string url = server.Url("/map.bin");
        ob::HttpClient client;

        // Larger than any real time, so the first successful round replaces it. If a round fails,
        // exitCode keeps the figures from being printed.
        double bestClient = 1e300;
        double bestCurl = 1e300;
        long peakGrowthKib = 0;
        bool peakFromReset = true;
        for (int round = 0; round < rounds && exitCode == 0; ++round) {
            // Start each timed run without dirty pages of the previous one being written back.
            ::sync();
            const long baseline = StatusKib("VmRSS");
            // The reset stands on the left of && so that it runs in every round, even after one
            // has failed. A single failure marks the printed peak as one since start-up.
            peakFromReset = ResetPeakRss() && peakFromReset;
            const double clientSeconds = DownloadWithClient(client, url, clientOut, size);
            // Memory keeps the worst round while the times keep the best: noise can only slow a
            // round down, but a peak seen once is real.
            peakGrowthKib = std::max(peakGrowthKib, StatusKib("VmHWM") - baseline);
            if (clientSeconds < 0.0 || !SameContent(source, clientOut)) {
                std::fprintf(stderr, "client download failed or differs from the source\n");
                exitCode = 1;
                break;
            }
            // Removed before curl runs, so there is never more than one downloaded copy on the
            // disk beside the source.
            std::filesystem::remove(clientOut);
            ::sync();
            const double curlSeconds = DownloadWithCurlTool(url, curlOut);
            if (curlSeconds < 0.0 || !SameContent(source, curlOut)) {
                std::fprintf(stderr, "curl download failed or differs from the source\n");
                exitCode = 1;
                break;
            }
            std::filesystem::remove(curlOut);
            std::printf("round %d: client %.3f s, curl %.3f s\n", round + 1, clientSeconds, curlSeconds);
            bestClient = std::min(bestClient, clientSeconds);
            bestCurl = std::min(bestCurl, curlSeconds);
        }
        // The map file, the game's way, beside curl on the same file.
        const auto mapSource = folder / "map-file.bin";
        MapFileRun bestMap;
        double bestMapCurl = 1e300;
        if (exitCode == 0 && !WriteSource(mapSource, mapSize)) {
            std::fprintf(stderr, "cannot write the map source file\n");
            exitCode = 1;
        }
        if (exitCode == 0) {
            ob::test::LoopbackHttpServer curlServer;
            curlServer.ServeFile("/map-file.bin", mapSource);
            for (int round = 0; round < rounds && exitCode == 0; ++round) {
                const MapFileRun run = DownloadMapFile(mapSource, folder / "data", mapSize);
                ::sync();
                const double curlSeconds = DownloadWithCurlTool(curlServer.Url("/map-file.bin"), curlOut);
                if (!run.ok || curlSeconds < 0.0 || !SameContent(mapSource, curlOut)) {
                    std::fprintf(stderr, "map file download failed\n");
                    exitCode = 1;
                    break;
                }
                std::filesystem::remove(curlOut);
                std::printf("map file round %d: resumable %.3f s (of which %.3f s waiting for the worker's stores, "
                            "longest frame %.1f ms), curl %.3f s\n",
                            round + 1, run.seconds, run.storeSeconds, run.longestFrameMs, curlSeconds);
                // Speed comes from the fastest round, memory growth and longest frame from the
                // worst. Rounds of 1.2 s with 10 MiB and 1.0 s with 6 MiB report 1.0 s and 10 MiB.
                // Round 0 is taken unconditionally because the default of 0 seconds could never be
                // beaten.
                if (round == 0 || run.seconds < bestMap.seconds) {
                    // Both maxima are saved first, since assigning the whole run overwrites them.
                    const long peak = std::max(bestMap.peakGrowthKib, run.peakGrowthKib);
                    const double longest = std::max(bestMap.longestFrameMs, run.longestFrameMs);
                    bestMap = run;
                    bestMap.peakGrowthKib = peak;
                    bestMap.longestFrameMs = longest;
                } else {
                    bestMap.peakGrowthKib = std::max(bestMap.peakGrowthKib, run.peakGrowthKib);
                    bestMap.longestFrameMs = std::max(bestMap.longestFrameMs, run.longestFrameMs);
                    bestMap.resumedAfterCut = bestMap.resumedAfterCut && run.resumedAfterCut;
                    bestMap.bytesFetched = std::max(bestMap.bytesFetched, run.bytesFetched);
                }
                bestMapCurl = std::min(bestMapCurl, curlSeconds);
            }
        }

        // At most 64 MiB, eight ranges, because pacing makes this run slower than the others.
        const std::int64_t pacedBytes = std::min<std::int64_t>(size, 64ll << 20);
        const double pacedSeconds = exitCode == 0 ? DownloadFramePaced(client, url, clientOut, pacedBytes) : -1.0;
        // A failed paced run is reported as 0.0 MiB/s and leaves the exit code as it is.
        const double pacedMibs = pacedSeconds > 0.0 ? static_cast<double>(pacedBytes) / Mib / pacedSeconds : 0.0;
        std::filesystem::remove(clientOut);
        if (exitCode == 0) {
            const double clientMibs = static_cast<double>(size) / Mib / bestClient;
            const double curlMibs = static_cast<double>(size) / Mib / bestCurl;
            // The size cancels out, leaving curl's best time over the client's: 0.48 s against
            // 0.50 s gives 0.96. Above 1 the client was faster.
            const double ratio = clientMibs / curlMibs;
            const double growthMib = static_cast<double>(peakGrowthKib) / 1024.0;
            std::printf("client: %lld MiB in %lld range requests of 8 MiB to disk: %.1f MiB/s (best of %d)\n",
                        static_cast<long long>(sizeMib), static_cast<long long>((size + RangeBytes - 1) / RangeBytes),
                        clientMibs, rounds);
            std::printf("curl tool: %lld MiB in one request to disk: %.1f MiB/s (best of %d)\n",
                        static_cast<long long>(sizeMib), curlMibs, rounds);
            std::printf("client polled once per 60 Hz frame (the game's path, %.0f ms budget): %.1f MiB/s "
                        "(no goal)\n",
                        PollBudgetMs, pacedMibs);
            std::printf("throughput ratio client/curl: %.3f (goal >= %.2f)\n", ratio, RatioGoal);
            std::printf("peak resident memory growth during the client download: %.2f MiB (goal < %.0f MiB)%s\n",
                        growthMib, RssGrowthGoalMib, peakFromReset ? "" : " [peak since start-up]");
            const double mapMibs = static_cast<double>(mapSize) / Mib / bestMap.seconds;
            const double mapCurlMibs = static_cast<double>(mapSize) / Mib / bestMapCurl;
            const double mapRatio = mapMibs / mapCurlMibs;
            const double mapGrowthMib = static_cast<double>(bestMap.peakGrowthKib) / 1024.0;
            // Compares what the server sent with the file size: any byte sent again after the cut
            // raises the sum above it.
            const bool noByteTwice = bestMap.bytesFetched == mapSize;
            std::printf("map file: %lld MiB through a download session, cut at %.0f %% and resumed: %.1f MiB/s, "
                        "curl %.1f MiB/s, ratio %.3f (goal >= %.2f)\n",
                        static_cast<long long>(mapMib), MapFileCutShare * 100.0, mapMibs, mapCurlMibs, mapRatio,
                        MapFileRatioGoal);
            std::printf("map file: %d requests, %lld bytes fetched for %lld (goal: none twice), resumed after the cut: "
                        "%s, peak resident growth %.2f MiB (goal < %.0f MiB), longest frame %.1f ms\n",
                        bestMap.requests, static_cast<long long>(bestMap.bytesFetched), static_cast<long long>(mapSize),
                        bestMap.resumedAfterCut ? "yes" : "no", mapGrowthMib, RssGrowthGoalMib, bestMap.longestFrameMs);
            // Doubled braces print as single ones in fmt. The arguments are matched to the
            // placeholders by position, so both lists must change together. A missed goal only
            // turns its _ok flag false; the exit code reports failed runs, not slow ones.
            std::printf(
                "%s\n",
                fmt::format("{{\"bench\":\"download\",\"bytes\":{},\"range_bytes\":{},\"rounds\":{},"
                            "\"client_mib_per_s\":{:.1f},\"curl_mib_per_s\":{:.1f},\"ratio\":{:.3f},"
                            "\"ratio_goal_min\":{},\"ratio_ok\":{},\"peak_rss_growth_mib\":{:.2f},"
                            "\"peak_rss_growth_goal_max_mib\":{},\"peak_rss_ok\":{},\"frame_paced_mib_per_s\":{:.1f},"
                            "\"map_file_bytes\":{},\"map_file_mib_per_s\":{:.1f},\"map_file_curl_mib_per_s\":{:.1f},"
                            "\"map_file_ratio\":{:.3f},\"map_file_ratio_goal_min\":{},\"map_file_ratio_ok\":{},"
                            "\"map_file_peak_rss_growth_mib\":{:.2f},\"map_file_peak_rss_growth_goal_max_mib\":{},"
                            "\"map_file_peak_rss_ok\":{},\"map_file_bytes_fetched\":{},\"map_file_no_byte_twice\":{},"
                            "\"map_file_resumed_after_cut\":{},\"map_file_longest_frame_ms\":{:.1f},"
                            "\"map_file_store_seconds\":{:.3f}}}",
                            size, RangeBytes, rounds, clientMibs, curlMibs, ratio, RatioGoal, ratio >= RatioGoal,
                            growthMib, RssGrowthGoalMib, growthMib < RssGrowthGoalMib, pacedMibs, mapSize, mapMibs,
                            mapCurlMibs, mapRatio, MapFileRatioGoal, mapRatio >= MapFileRatioGoal, mapGrowthMib,
                            RssGrowthGoalMib, mapGrowthMib < RssGrowthGoalMib, bestMap.bytesFetched, noByteTwice,
                            bestMap.resumedAfterCut, bestMap.longestFrameMs, bestMap.storeSeconds)
                    .c_str());
        }
    }
    std::filesystem::remove_all(folder);
    return exitCode;
}

#else

// Returns 1 so that a script doesn't take a build without the server for a finished measurement.
int main() {
    std::fprintf(stderr,
                 "bench_download needs oblimar_test_support: add "
                 "'target_link_libraries(bench_download PRIVATE oblimar_test_support)' to bench/CMakeLists.txt\n");
    return 1;
}

#endif
