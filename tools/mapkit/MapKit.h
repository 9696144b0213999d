#pragma once

#include "mapkit/MapDescription.h"
#include "platform/core/Crypto.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ob::mapkit {

// The files a built map folder holds; "entry.json" names the others by these relative addresses.
inline constexpr std::string_view ResourceFile = "Resource";
inline constexpr std::string_view SceneFile = "Scene";
inline constexpr std::string_view PreviewFile = "preview.png";
inline constexpr std::string_view EntryFile = "entry.json";
// Where `catalogue` writes, below the maps folder (the server's address of the catalogue).
inline constexpr std::string_view CataloguePath = "mapsbackend/mapsStr.json";

// Key and IV of protected maps.
struct MapKey {
    Crypto::AesKey key{};
    Crypto::AesIv iv{};
};
// A key file is two lines of 32 hex digits: the key, then the IV.
bool ReadKeyFile(const std::filesystem::path& path, MapKey& out, std::string& error);

struct BuildResult {
    // The version object written as "entry.json".
    nlohmann::json entry;
    // "<object name>: <row>" for every naming row an object of the reloaded map matches.
    std::vector<std::string> namingRows;
};

// Builds a map into `outDir` (created when missing): "Resource", "Scene", "preview.png" and
// "entry.json", the bundles encrypted with `key` when the description sets UseProtect (which then
// needs a key). The same description gives the same bytes. Then reloads what it wrote through the
// game's own loaders (decrypting, checking the hashes, building the scene) and reports the naming
// rows. False with `error` on any failure.
bool BuildMap(const MapDescription& map, const std::filesystem::path& outDir, const std::optional<MapKey>& key,
              BuildResult& result, std::string& error);
bool BuildMapFile(const std::filesystem::path& descriptionFile, const std::filesystem::path& outDir,
                  const std::optional<MapKey>& key, BuildResult& result, std::string& error);

// Loads a built map folder as the game would (entry, hashes, decryption, both loaders, the scene
// build in a scratch scene) and lists the naming rows of its objects.
bool ReloadMap(const std::filesystem::path& dir, const std::optional<MapKey>& key, std::vector<std::string>& rows,
               std::string& error);

// Writes "<mapsDir>/mapsbackend/mapsStr.json" from every "<mapsDir>/<folder>/entry.json" (folders in
// name order): one map per "IndividualId", its versions oldest "MapVersion" first, relative
// addresses made absolute under `baseUrl` + folder. Returns the document written.
bool WriteCatalogue(const std::filesystem::path& mapsDir, std::string_view baseUrl, nlohmann::json& catalogue,
                    std::string& error);

} // namespace ob::mapkit
