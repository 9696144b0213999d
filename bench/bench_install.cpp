// Installs a 200 MiB player-map archive (deflate, generated mesh data) through
// MapInstaller::ExtractTargetFiles, and unpacks the same archive with a bare libzip loop (64 KiB
// reads written to files, nothing checked, nothing flushed), and compares their throughput and the
// installer's peak resident growth. Last line of output: one JSON object with the figures and goals.
//
// Usage: bench_install [--rounds N] [--mib SIZE]

#include "mapkit/MapArchive.h"
#include "maps/MapInstaller.h"

#include "ProcessMemory.h"

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both goals are only printed in the final JSON next to the measured figures. A missed goal does
// not change the exit code, which is 1 only when building or unpacking fails.
constexpr double RatioGoal = 0.85;
constexpr double RssGrowthGoalMib = 32.0;
constexpr double Mib = 1024.0 * 1024.0;
constexpr std::size_t BlockBytes = 65536;
constexpr std::size_t SceneShare = 20; // one part in this of the map is the Scene

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

using bench::StatusKib;

using bench::ResetPeakRss;

// A terrain mesh as a Resource holds one: positions on a wavy grid, normals, then indices.
std::vector<std::uint8_t> MeshData(std::size_t bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes);
    const int side = 1024;
    for (int i = 0; out.size() < bytes; ++i) {
        // x runs from 0 to 1023 and z moves on one row every 1024 vertices, so i = 1025 gives x =
        // 1, z = 1. After 1,048,576 vertices the grid starts over.
        const int x = i % side;
        const int z = (i / side) % side;
        // The i % 97 term adds at most 0.096 and is out of step with the grid, so heights are not
        // simply repeated when the grid starts over.
        const float h = 3.0f * std::sin(float(x) * 0.05f) * std::cos(float(z) * 0.07f) + 0.001f * float(i % 97);
        const std::array<float, 6> vertex{float(x), h, float(z), 0.0f, 1.0f, 0.0f};
        const auto* raw = reinterpret_cast<const std::uint8_t*>(vertex.data());
        out.insert(out.end(), raw, raw + sizeof(vertex));
        const std::array<std::uint32_t, 3> triangle{std::uint32_t(i), std::uint32_t(i + 1), std::uint32_t(i + side)};
        const auto* index = reinterpret_cast<const std::uint8_t*>(triangle.data());
        out.insert(out.end(), index, index + sizeof(triangle));
    }
    // Each turn appends 24 bytes of vertex and 12 of indices, so the loop can overshoot by up to
    // 35 bytes; this cuts the result to the exact size.
    out.resize(bytes);
    return out;
}

std::string SceneText(std::size_t bytes) {
    std::string out = "{\"format\":\"OblimarScene\",\"version\":1,\"objects\":[";
    for (int id = 1; out.size() < bytes; ++id) {
        // Doubled braces print as single ones. For id 1234 the position is [234,2,2].
        out += fmt::format("{{\"id\":{},\"name\":\"prop_{}\",\"position\":[{},{},{}]}},", id, id, id % 500, id % 7,
                           id / 500);
    }
    // The cut may fall inside an object and the array is never closed, so the text has the
    // requested size but does not parse as JSON.
    out.resize(bytes);
    return out;
}

// Built in a child process, so that the archive's bytes never count towards this one's memory.
bool BuildArchive(const fs::path& path, std::size_t mapBytes) {
    const pid_t child = fork();
    if (child == 0) {
        // For 200 MiB this gives a 10 MiB Scene. The Resource takes the remainder, so the two
        // always add up to mapBytes.
        const std::size_t sceneBytes = mapBytes / SceneShare;
        std::vector<ob::mapkit::ArchiveEntry> entries;
        entries.push_back(ob::mapkit::DataEntry("Resource", MeshData(mapBytes - sceneBytes)));
        entries.push_back(ob::mapkit::TextEntry("Scene", SceneText(sceneBytes)));
        entries.push_back(ob::mapkit::TextEntry(
            "map.xml", ob::mapkit::MapXmlText({{"NameMapRu", "Бенчмарк"}, {"NameMapEn", "Benchmark"}})));
        std::string error;
        const bool ok = ob::mapkit::WriteArchive(path, entries, error);
        if (!ok) {
            std::fprintf(stderr, "bench_install: %s\n", error.c_str());
        }
        // _exit skips the stdio flush and exit handlers inherited from the parent, so output the
        // parent had buffered is not printed twice. The exit status is the only result passed
        // back.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // The child > 0 test comes first because a failed fork gives -1, which waitpid would take as
    // "any child". A child killed by a signal also counts as a failed build.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The plain libzip loop: every entry read in 64 KiB blocks into a file of its name.
std::uint64_t BareUnpack(const fs::path& archivePath, const fs::path& folder) {
    int code = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        return 0;
    }
    fs::create_directories(folder);
    std::vector<char> block(BlockBytes);
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        // No subfolders are created, so an entry whose name has a folder part would fail to open
        // here and add nothing to the total.
        std::FILE* out = std::fopen((folder / zip_get_name(archive, zip_uint64_t(i), 0)).c_str(), "wb");
        zip_int64_t read = 0;
        // zip_fread returns 0 at the end of an entry and -1 on error, and both end the loop.
        while (file != nullptr && out != nullptr && (read = zip_fread(file, block.data(), block.size())) > 0) {
            std::fwrite(block.data(), 1, std::size_t(read), out);
            total += std::uint64_t(read);
        }
        if (out != nullptr) {
            std::fclose(out);
        }
        if (file != nullptr) {
            zip_fclose(file);
        }
    }
    zip_discard(archive);
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 2;
    std::size_t mapMib = 200;
    // Options are read in name and value pairs: a last name without a value is ignored, and an
    // unknown name is skipped with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--mib") == 0) {
            // atoi gives 0 for text that is not a number, so such a value becomes the minimum of
            // 8.
            mapMib = std::size_t(std::max(8, std::atoi(argv[i + 1])));
        }
    }
    const fs::path work = fs::temp_directory_path() / fmt::format("oblimar-bench-install-{}", getpid());
    fs::create_directories(work);
    const fs::path archive = work / "map.zip";
    const double buildStart = Seconds();
    if (!BuildArchive(archive, mapMib << 20)) {
        fs::remove_all(work);
        return 1;
    }
    fmt::print("archive: {:.1f} MiB on disk for {} MiB of map, built in {:.1f} s\n",
               double(fs::file_size(archive)) / Mib, mapMib, Seconds() - buildStart);

    double bestInstall = 0.0;
    double bestBare = 0.0;
    double peakGrowthMib = 0.0;
    for (int round = 0; round < rounds; ++round) {
        const fs::path bare = work / fmt::format("bare{}", round);
        double start = Seconds();
        const std::uint64_t bareBytes = BareUnpack(archive, bare);
        const double bareSeconds = Seconds() - start;
        fs::remove_all(bare);
        // Stopping here also keeps zero out of the rates below, where it would make the ratio 0/0.
        if (bareBytes == 0) {
            std::fprintf(stderr, "bench_install: the bare loop unpacked nothing\n");
            fs::remove_all(work);
            return 1;
        }

        const fs::path root = work / fmt::format("data{}", round);
        fs::create_directories(root);
        const long before = StatusKib("VmRSS");
        // The peak must be reset after the bare loop and before the install, or VmHWM would still
        // include earlier memory use.
        ResetPeakRss();
        start = Seconds();
        try {
            const MapInstaller::ExtractionResult result = MapInstaller::ExtractTargetFiles(archive, root, {});
            // Throwing sends a reported failure through the same cleanup as an exception from the
            // installer.
            if (!result.Success) {
                throw std::runtime_error(result.ErrorEn);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_install: the installer failed: %s\n", e.what());
            fs::remove_all(work);
            return 1;
        }
        const double installSeconds = Seconds() - start;
        const double growth = double(StatusKib("VmHWM") - before) / 1024.0;
        fs::remove_all(root);

        const double bareMibs = double(bareBytes) / Mib / bareSeconds;
        // Both rates use bareBytes, so only time separates them: 200 MiB in 2.0 s against 1.6 s is
        // 100 against 125 MiB/s, a ratio of 0.8.
        const double installMibs = double(bareBytes) / Mib / installSeconds;
        fmt::print("round {}: installer {:.0f} MiB/s, bare libzip loop {:.0f} MiB/s, peak growth {:.1f} MiB\n",
                   round + 1, installMibs, bareMibs, growth);
        // The best rates are kept separately and may come from different rounds, while memory
        // growth keeps its worst round.
        bestInstall = std::max(bestInstall, installMibs);
        bestBare = std::max(bestBare, bareMibs);
        peakGrowthMib = std::max(peakGrowthMib, growth);
    }
    const double ratio = bestInstall / bestBare;
    fmt::print("{{\"benchmark\":\"install\",\"map_mib\":{},\"installer_mib_per_s\":{:.1f},"
               "\"bare_libzip_mib_per_s\":{:.1f},\"ratio\":{:.3f},\"ratio_goal\":{},"
               "\"peak_rss_growth_mib\":{:.1f},\"peak_rss_growth_goal_mib\":{}}}\n",
               mapMib, bestInstall, bestBare, ratio, RatioGoal, peakGrowthMib, RssGrowthGoalMib);
    fs::remove_all(work);
    return 0;
}
