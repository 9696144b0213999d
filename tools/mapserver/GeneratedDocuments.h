#pragma once

#include "mapserver/ServerRoot.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ob::mapserver {

// The documents the map server makes up when its root holds no file of that name, so that a folder
// of built maps is a working server with nothing else written.

// Largest "entry.json" read for the catalogue; a map's version object is a few kilobytes.
constexpr std::uint64_t MaxEntryBytes = 1024 * 1024;

// How deep below the root a map folder may sit ("plain/entry.json" is depth 1), and how many folders
// are looked at: a root is a folder of maps, not a whole disk.
constexpr int MaxEntryDepth = 3;
constexpr std::size_t MaxCatalogueFolders = 10000;

// The version list "OblimarVersions.json": `version` as the one stable version on both platforms,
// no testing versions.
std::string GeneratedVersionList(std::string_view version);

// The map catalogue "mapsbackend/mapsStr.json" from every folder up to MaxEntryDepth below the root
// that holds an "entry.json" (a version object as mapkit writes it, or a map element with
// "versions"), in path order. Relative addresses in the entry ("UrlScreens", "UrlAssetsAndroid", "UrlSceneAndroid",
// "UrlAssetsIos", "UrlSceneIos") become addresses on `baseUrl` ("http://127.0.0.1:8080/") under the
// map's folder; absolute ones stay. "Downloads" is the map's count in `downloads` (by "IndividualId").
// Unreadable or malformed entries are left out with a log line.
std::string GeneratedCatalogue(const ServerRoot& root, std::string_view baseUrl,
                               const std::map<std::string, int, std::less<>>& downloads);

// `address` resolved against the folder `folderUrl` (ending in "/"): unchanged when it is absolute
// ("scheme://…" or "//host…"), from the server root when it starts with "/", else below the folder.
// Every path segment is percent-encoded.
std::string ResolveEntryAddress(std::string_view address, std::string_view baseUrl, std::string_view folderUrl);

// `segment` with every byte but the unreserved ones (letters, digits, "-._~") percent-encoded.
std::string EncodePathSegment(std::string_view segment);

} // namespace ob::mapserver
