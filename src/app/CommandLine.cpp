/*
 * Turns the program's arguments into a CommandLine or a message for the user, and supplies the
 * usage text and the default folders. Parsing goes from left to right and stops at the first bad
 * option, while a repeated option overwrites its earlier value. Folders that were not given are
 * filled in only after all arguments have been read, from the environment.
 */
#include "app/CommandLine.h"

#include "services/ServiceEndpoints.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ob::app {

namespace {
// Only an absolute path in the variable counts; an unset, empty or relative one falls back to
// HOME, and without HOME to the system's temporary folder. With HOME=/home/player and no
// XDG_DATA_HOME, the data folder is /home/player/.local/share/oblimar.
std::filesystem::path FromEnvironment(const char* variable, const char* homeFallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return std::filesystem::path(value) / "oblimar";
    }
    const char* home = std::getenv("HOME");
    std::filesystem::path base =
        home != nullptr && home[0] != '\0' ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
    return base / homeFallback / "oblimar";
}
} // namespace

std::filesystem::path DefaultDataDir() { return FromEnvironment("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path DefaultCacheDir() { return FromEnvironment("XDG_CACHE_HOME", ".cache"); }

std::string UsageText() {
    return "usage: oblimar [--headless] [--frames N] [--seconds S] [--data-dir DIR] [--cache-dir DIR]\n"
           "               [--scenario NAME] [--record-seconds S] [--record-memory-mb N] [--server-root URL]\n"
           "               [--map-key-file FILE] [--log]\n"
           "  --headless       no window and no audio device\n"
           "  --frames N       stop after N frames\n"
           "  --seconds S      stop after S seconds\n"
           "  --data-dir DIR   persistent data folder (default $XDG_DATA_HOME/oblimar)\n"
           "  --cache-dir DIR  temporary cache folder (default $XDG_CACHE_HOME/oblimar)\n"
           "  --scenario NAME  run a scripted scenario and print its results as JSON\n"
           "  --record-seconds S    record scenario: seconds of recording before the second key press\n"
           "  --record-memory-mb N  record scenario: the recorder's memory limit, MiB (alone: record until a limit)\n"
           "  --server-root URL  one server for every online service (probes: URL/generate_204,\n"
           "                   version list: URL/OblimarVersions.json); headless runs and\n"
           "                   scenarios default to a closed loopback port\n"
           "  --map-key-file FILE  the key of protected maps: two lines of 32 hex digits, key then IV\n"
           "                   (default: map-key in the data folder)\n"
           "  --log            also write the game's log to standard error (developer runs)\n";
}

// The variant holds either the finished options or the error text, so a caller has to check which
// one it got before use.
std::variant<CommandLine, std::string> ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Takes the next argument as the option's value and moves `i` past it, so the loop does
        // not read it again as an option. It takes whatever comes next, even a word starting with
        // dashes. `arg` still refers to the option itself, which lets the error messages name it.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) {
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (arg == "--headless") {
            result.headless = true;
        } else if (arg == "--log") {
            result.log = true;
        } else if (arg == "--help" || arg == "-h") {
            // Only sets the flag and reads on, so a bad option further along still yields an
            // error.
            result.help = true;
        } else if (arg == "--frames") {
            auto v = value();
            uint64_t frames = 0;
            // For an unsigned type from_chars accepts no minus sign, so "-5" fails instead of
            // wrapping round to a huge count.
            if (!v || std::from_chars(v->data(), v->data() + v->size(), frames).ec != std::errc() || frames == 0) {
                return std::string("--frames needs a whole number of frames above 0");
            }
            result.frames = frames;
        } else if (arg == "--seconds" || arg == "--record-seconds") {
            auto v = value();
            char* end = nullptr;
            double seconds = v ? std::strtod(v->c_str(), &end) : 0.0;
            // `end` shows how far strtod got: at the start for text without a number, at the "s"
            // for "1.5s". strtod also accepts "inf" and "nan" and turns "1e999" into infinity,
            // hence the isfinite test. A missing value has to be tested first, because `end` is
            // then still null.
            if (!v || end == v->c_str() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0.0) {
                return arg + " needs a number of seconds above 0";
            }
            (arg == "--seconds" ? result.seconds : result.recordSeconds) = seconds;
        } else if (arg == "--record-memory-mb") {
            auto v = value();
            int32_t megabytes = 0;
            // A missing value is turned into a parse error, so that `parsed` is set in both cases.
            const auto parsed = v ? std::from_chars(v->data(), v->data() + v->size(), megabytes)
                                  : std::from_chars_result{nullptr, std::errc::invalid_argument};
            // The end pointer must reach the end of the text, which refuses "64MB", and a number
            // too large for 32 bits, such as 3000000000, fails with an out-of-range error.
            if (!v || parsed.ec != std::errc() || parsed.ptr != v->data() + v->size() || megabytes <= 0) {
                return std::string("--record-memory-mb needs a whole number of MiB above 0");
            }
            result.recordMemoryMB = megabytes;
        } else if (arg == "--data-dir" || arg == "--cache-dir") {
            auto v = value();
            if (!v || v->empty()) {
                return arg + " needs a folder";
            }
            (arg == "--data-dir" ? result.dataDir : result.cacheDir) = *v;
        } else if (arg == "--map-key-file") {
            auto v = value();
            if (!v || v->empty()) {
                return std::string("--map-key-file needs a file");
            }
            result.mapKeyFile = *v;
        } else if (arg == "--scenario") {
            auto v = value();
            if (!v || v->empty()) {
                return std::string("--scenario needs a scenario name");
            }
            result.scenario = *v;
        } else if (arg == "--server-root") {
            auto v = value();
            // Checked here so that a bad address is reported as a usage error; an empty serverRoot
            // in the result means that the option was not given.
            if (!v || !ServiceEndpoints::IsUsableRoot(*v)) {
                return std::string("--server-root needs an http or https address");
            }
            result.serverRoot = *v;
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    // The options refuse an empty folder, so empty here can only mean that none was given.
    if (result.dataDir.empty()) {
        result.dataDir = DefaultDataDir();
    }
    if (result.cacheDir.empty()) {
        result.cacheDir = DefaultCacheDir();
    }
    return result;
}

} // namespace ob::app
