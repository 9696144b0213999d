/*
 * Asks the installed probe for a volume's free space, or the file system when none is installed.
 * The mutex guards the shared probe.
 */
#include "platform/core/VolumeSpace.h"

#include <mutex>
#include <system_error>

namespace ob::VolumeSpace {
namespace {

std::mutex& ProbeMutex() {
    static std::mutex mutex;
    return mutex;
}

Probe& Installed() {
    static Probe probe;
    return probe;
}

std::optional<std::uint64_t> SystemAnswer(const std::filesystem::path& path) {
    std::error_code code;
    const std::filesystem::space_info space = std::filesystem::space(path, code);
    // The library reports a size it cannot determine as -1.
    if (code || space.available == static_cast<std::uintmax_t>(-1)) {
        return std::nullopt;
    }
    return std::uint64_t(space.available);
}

} // namespace

std::optional<std::uint64_t> AvailableBytes(const std::filesystem::path& path) {
    Probe probe;
    {
        // Copied under the lock but called outside it, so a slow probe blocks no other caller.
        std::lock_guard lock(ProbeMutex());
        probe = Installed();
    }
    return probe ? probe(path) : SystemAnswer(path);
}

void SetProbe(Probe probe) {
    std::lock_guard lock(ProbeMutex());
    Installed() = std::move(probe);
}

} // namespace ob::VolumeSpace
