#pragma once

#include "platform/core/Crypto.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The AES key and IV of protected maps. They are settings of the installation, never part of the
// program or of any log: read from a key file of two lines of 32 hex digits (the key, then the IV),
// the format map makers' tools write. The file is the one given on the command line, else "map-key"
// in the persistent data folder. Without a readable key a protected map cannot be played, and the
// map screen says so with the load error of its first bundle. AES-CBC without a MAC only obscures a
// map: its integrity comes from the catalogue's hashes and the bundle loaders' checks.
// Main thread only.
class MapBundleKey {
public:
    static constexpr std::string_view DefaultFileName = "map-key";
    // A key file is two short lines; anything much larger is not one.
    static constexpr std::size_t MaxFileBytes = 4096;

    struct Key {
        ob::Crypto::AesKey key{};
        ob::Crypto::AesIv iv{};
    };

    // The key file to read; empty goes back to DefaultFileName in the engine's data folder.
    static void SetKeyFile(std::filesystem::path path);
    // The file Get reads.
    static std::filesystem::path KeyFile();
    // The key, read from KeyFile the first time it is asked for and kept for the run; none, with one
    // log line naming the file and the reason (never its contents), while no valid key can be read.
    static std::optional<Key> Get();
    // Reads a key file; false with the reason in `error`.
    static bool ReadFile(const std::filesystem::path& path, Key& out, std::string& error);
    // Forgets the file and the key (start-up, tests).
    static void Reset();
};
