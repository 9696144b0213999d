/*
 * Makes up the version list and the map catalogue as JSON text. GeneratedCatalogue first collects
 * folder paths below the root, then sorts them, then reads an entry from each and adds a map for
 * those that hold a usable one. On the way ResolveAddresses rewrites the entry's relative
 * addresses against the folder's own URL, using the percent-encoding helpers. A bad entry costs
 * just its own map, and nothing is kept between calls, so a changed folder shows in the next
 * catalogue.
 */
#include "mapserver/GeneratedDocuments.h"

#include "platform/core/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

namespace ob::mapserver {
namespace {

constexpr std::string_view EntryFileName = "entry.json";
constexpr std::array<std::string_view, 5> AddressKeys = {"UrlScreens", "UrlAssetsAndroid", "UrlSceneAndroid",
                                                         "UrlAssetsIos", "UrlSceneIos"};

bool IsAbsolute(std::string_view address) {
    if (address.starts_with("//")) {
        return true;
    }
    const auto colon = address.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(address.front())) {
        return false;
    }
    return std::all_of(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(colon),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

std::string EncodePath(std::string_view path) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        // Encodes between the slashes and puts them back unencoded, so "my map/a.png" becomes
        // "my%20map/a.png". Without a further slash the length is npos, which takes the rest of
        // the path.
        out += EncodePathSegment(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) {
            return out;
        }
        out += '/';
        start = slash + 1;
    }
}

void ResolveAddresses(nlohmann::json& version, std::string_view baseUrl, std::string_view folderUrl) {
    // An element of "versions" that is not an object is left as it is and stays in the output.
    if (!version.is_object()) {
        return;
    }
    for (const std::string_view key : AddressKeys) {
        // Uses find rather than operator[], which would add a null for a missing key and so change
        // the entry.
        const auto found = version.find(key);
        if (found != version.end() && found->is_string()) {
            *found = ResolveEntryAddress(found->get_ref<const std::string&>(), baseUrl, folderUrl);
        }
    }
}

} // namespace

std::string EncodePathSegment(std::string_view segment) {
    static constexpr std::string_view Hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : segment) {
        // Char may be signed; without the cast a byte above 0x7f would shift to a negative index
        // into Hex. The byte 0xC3 becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0x0f];
        }
    }
    return out;
}

std::string ResolveEntryAddress(std::string_view address, std::string_view baseUrl, std::string_view folderUrl) {
    // Has to come before the test for a single "/", because "//host/a" starts with one too and
    // would be taken for a path from the root.
    if (IsAbsolute(address)) {
        return std::string(address);
    }
    if (address.starts_with('/')) {
        // The base URL ends in a slash, so the address gives up its own.
        return std::string(baseUrl) + EncodePath(address.substr(1));
    }
    return std::string(folderUrl) + EncodePath(address);
}

std::string GeneratedVersionList(std::string_view version) {
    // json::array is spelled out because a braced list alone can be read as an object or a plain
    // value, and the versions must be arrays even with one element or none.
    const nlohmann::json platform = {{"StableVersions", nlohmann::json::array({std::string(version)})},
                                     {"TestingVersions", nlohmann::json::array()}};
    const nlohmann::json list = {{"Android", platform}, {"iOS", platform}};
    // With the replace handler, text that is not valid UTF-8 is written with replacement
    // characters; the default handler would throw.
    return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string GeneratedCatalogue(const ServerRoot& root, std::string_view baseUrl,
                               const std::map<std::string, int, std::less<>>& downloads) {
    std::vector<std::string> folders;
    std::error_code code;
    std::filesystem::recursive_directory_iterator it(root.Folder(), code);
    // Errors go to `code` instead of being thrown: a root that cannot be opened gives an empty
    // catalogue, and a failure midway ends the walk with the folders found so far.
    for (const std::filesystem::recursive_directory_iterator end; !code && it != end; it.increment(code)) {
        // Links to folders are listed but not walked into; the look-up below refuses those that lead
        // out of the root.
        std::error_code typeCode;
        if (!it->is_directory(typeCode)) {
            continue;
        }
        folders.push_back(std::filesystem::relative(it->path(), root.Folder(), typeCode).generic_string());
        // depth() is 0 for a folder directly below the root, so a folder three levels down is
        // listed but not entered.
        if (it.depth() + 1 >= MaxEntryDepth) {
            it.disable_recursion_pending();
        }
        if (folders.size() >= MaxCatalogueFolders) {
            Log::Warning("MapServer", "more than {} folders below the root; the catalogue lists maps among the first",
                         MaxCatalogueFolders);
            break;
        }
    }
    // Directory order is unspecified; sorting makes the same folders give the same text, and so
    // the same entity tag when the server hashes it.
    std::sort(folders.begin(), folders.end());
    nlohmann::json maps = nlohmann::json::array();
    for (const std::string& folder : folders) {
        std::string text;
        if (!root.ReadSmallFile(folder + "/" + std::string(EntryFileName), MaxEntryBytes, text)) {
            continue; // not a map folder
        }
        // With exceptions off, malformed text parses to a discarded value, which fails the object
        // test below.
        nlohmann::json entry = nlohmann::json::parse(text, nullptr, false);
        if (!entry.is_object()) {
            Log::Warning("MapServer", "{}/{} is not a JSON object; the map is left out of the catalogue", folder,
                         EntryFileName);
            continue;
        }
        nlohmann::json versions;
        if (entry.contains("versions")) {
            versions = entry["versions"];
            if (!versions.is_array()) {
                Log::Warning("MapServer", "{}/{} has \"versions\" that is not an array; the map is left out", folder,
                             EntryFileName);
                continue;
            }
        } else {
            // A bare version object is wrapped as a list of one, so the rest handles both forms
            // alike.
            versions = nlohmann::json::array({entry});
        }
        const std::string folderUrl = std::string(baseUrl) + EncodePath(folder) + "/";
        std::string id;
        for (nlohmann::json& version : versions) {
            ResolveAddresses(version, baseUrl, folderUrl);
            if (version.is_object() && version.contains("IndividualId") && version["IndividualId"].is_string()) {
                // When several versions carry a name, the last one decides which count the map
                // gets.
                id = version["IndividualId"].get<std::string>();
            }
        }
        const auto count = downloads.find(id);
        // Built afresh from two fields; whatever else a map element held beside "versions" is not
        // carried over.
        maps.push_back({{"Downloads", count == downloads.end() ? 0 : count->second}, {"versions", versions}});
    }
    const nlohmann::json catalogue = {{"sortbydownloads", false}, {"maps", maps}};
    return catalogue.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace ob::mapserver
