#pragma once

// Resident-memory figures of the benchmark's own process.

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// A /proc/self/status figure in KiB ("VmRSS", "VmHWM"), or -1.
inline long StatusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

// Lets VmHWM measure the peak from now on instead of since start-up.
inline bool ResetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

} // namespace bench
