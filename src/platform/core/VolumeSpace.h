#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace ob {

// Free space of the volume that holds a path, as an unprivileged writer may use it. One replaceable
// probe, so that tests can give a nearly full disk. Any thread; replace the probe only while
// nothing asks.
namespace VolumeSpace {
using Probe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
// Bytes available on the volume holding `path`; none when the volume is not ready or cannot be
// asked (a missing path, a failed system call).
std::optional<std::uint64_t> AvailableBytes(const std::filesystem::path& path);
// Replaces the probe; null goes back to the system's answer.
void SetProbe(Probe probe);
} // namespace VolumeSpace

} // namespace ob
