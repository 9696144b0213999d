#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ob::app {

struct CommandLine {
    bool headless = false;
    bool help = false;
    bool log = false;
    std::optional<uint64_t> frames;
    std::optional<double> seconds;
    std::filesystem::path dataDir;
    std::filesystem::path cacheDir;
    // The key file of protected maps; empty: "map-key" in the data folder.
    std::filesystem::path mapKeyFile;
    std::string scenario;
    // Scenario options: seconds of recording time the `record` scenario captures before it presses
    // the record key again, and the recorder's memory limit in MiB.
    std::optional<double> recordSeconds;
    std::optional<int32_t> recordMemoryMB;
    // Every online service's server (connectivity probes, version list); empty: the built-in
    // addresses, or for a headless run or a scenario a closed loopback port.
    std::string serverRoot;
};

// The options or a message saying what is wrong with them.
std::variant<CommandLine, std::string> ParseCommandLine(const std::vector<std::string>& arguments);
std::string UsageText();

// $XDG_DATA_HOME/oblimar, else ~/.local/share/oblimar.
std::filesystem::path DefaultDataDir();
// $XDG_CACHE_HOME/oblimar, else ~/.cache/oblimar.
std::filesystem::path DefaultCacheDir();

} // namespace ob::app
