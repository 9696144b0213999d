#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

namespace detail {
struct EmbeddedFile {
    const char* path;
    const char* data;
    size_t size;
};
// Generated from the repository's assets/ folder by the build; ends with a null path.
extern const EmbeddedFile embeddedFiles[];
} // namespace detail

// The data files of the built-in content (assets/ of the repository), built into the binary so that
// the game needs no install layout. Paths are relative to assets/, with forward slashes.
namespace EmbeddedAssets {
std::optional<std::string_view> Find(std::string_view path);
// Paths under a folder ("cars/" lists "cars/sedan.json", ...), sorted.
std::vector<std::string> List(std::string_view folder);
} // namespace EmbeddedAssets

} // namespace ob
