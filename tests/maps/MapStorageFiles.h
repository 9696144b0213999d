#pragma once

#include "maps/MapStorage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// Small file helpers shared by the tests of the map folders and the download cache.
namespace ob::test {

// Writes `text` to `path`, creating its folders.
inline void Write(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The whole file; empty when it cannot be read.
inline std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The storage error's text, or "" when `call` did not throw one.
template <typename F> std::string ErrorOf(F call) {
    try {
        call();
    } catch (const MapStorageError& error) {
        return error.what();
    }
    return "";
}

} // namespace ob::test
