// oblimar-mapkit: builds map bundles and the server catalogue.
//   oblimar-mapkit build DESCRIPTION --out DIR [--key-file FILE]
//   oblimar-mapkit catalogue MAPSDIR --base-url URL
//   oblimar-mapkit archive DESCRIPTION --out FILE.zip
#include "mapkit/MapArchive.h"
#include "mapkit/MapKit.h"
#include "platform/core/Log.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A command that was understood but could not be carried out; a wrong command line exits with
// ExitUsage instead, so scripts can tell the two apart.
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

int Usage() {
    std::fputs("usage: oblimar-mapkit build DESCRIPTION --out DIR [--key-file FILE]\n"
               "       oblimar-mapkit catalogue MAPSDIR --base-url URL\n"
               "       oblimar-mapkit archive DESCRIPTION --out FILE.zip\n",
               stderr);
    return ExitUsage;
}

// The value after `flag`, or empty when it is absent.
std::string Option(const std::vector<std::string>& args, std::string_view flag) {
    // Stops one short of the end, so a flag given as the last argument has no value and counts as
    // absent. When a flag is repeated, its first occurrence wins.
    for (size_t i = 2; i + 1 < args.size(); ++i) {
        if (args[i] == flag) {
            return args[i + 1];
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // The program name, the command and its first operand must be present before args[1] and
    // args[2] are read below.
    if (args.size() < 3) {
        return Usage();
    }
    // The reload's scratch scene would otherwise print the engine's own chatter.
    ob::Log::SetMinimumLevel(ob::LogLevel::Warning);
    // Shared by the commands; a failing call leaves its message here for printing.
    std::string error;
    if (args[1] == "build") {
        std::string out = Option(args, "--out");
        if (out.empty()) {
            return Usage();
        }
        // Stays empty when no key file is given, and is passed to BuildMapFile in that state.
        std::optional<ob::mapkit::MapKey> key;
        if (std::string keyFile = Option(args, "--key-file"); !keyFile.empty()) {
            // The optional must hold a key before it is dereferenced, since ReadKeyFile fills that
            // object in place. A key file that cannot be read ends the run before anything is
            // built.
            key.emplace();
            if (!ob::mapkit::ReadKeyFile(keyFile, *key, error)) {
                fmt::print(stderr, "mapkit: {}\n", error);
                return ExitFailed;
            }
        }
        ob::mapkit::BuildResult result;
        if (!ob::mapkit::BuildMapFile(args[2], out, key, result, error)) {
            fmt::print(stderr, "mapkit: {}\n", error);
            return ExitFailed;
        }
        // The entry is JSON, so value() supplies a fallback for a field that is absent: an empty
        // name, 0 bytes or no "(protected)" mark.
        fmt::print("built \"{}\" into {}: Resource {} bytes, Scene {} bytes{}\n",
                   result.entry.value("IndividualId", std::string()), out, result.entry.value("SizeAssetsAndroid", 0),
                   result.entry.value("SizeSceneAndroid", 0),
                   result.entry.value("UseProtect", false) ? " (protected)" : "");
        // Lets the map's author check how the object names were understood.
        for (const std::string& row : result.namingRows) {
            fmt::print("  {}\n", row);
        }
        return 0;
    }
    if (args[1] == "catalogue") {
        std::string base = Option(args, "--base-url");
        if (base.empty()) {
            return Usage();
        }
        nlohmann::json catalogue;
        if (!ob::mapkit::WriteCatalogue(args[2], base, catalogue, error)) {
            fmt::print(stderr, "mapkit: {}\n", error);
            return ExitFailed;
        }
        // The count comes from the document WriteCatalogue has just filled in, so this has to
        // follow its success.
        fmt::print("wrote {}/{} with {} maps\n", args[2], ob::mapkit::CataloguePath, catalogue["maps"].size());
        return 0;
    }
    if (args[1] == "archive") {
        std::string out = Option(args, "--out");
        if (out.empty()) {
            return Usage();
        }
        if (!ob::mapkit::BuildArchiveFile(args[2], out, error)) {
            fmt::print(stderr, "mapkit: {}\n", error);
            return ExitFailed;
        }
        fmt::print("wrote the player archive {}\n", out);
        return 0;
    }
    // Reached when the command is none of the three; the branches above return on their own.
    return Usage();
}
