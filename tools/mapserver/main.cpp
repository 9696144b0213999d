// oblimar-mapserver --root DIR [--port N]: serves a folder of built maps to the game on this machine
// only, until interrupted.

#include "mapserver/MapServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The port the README and the game's examples use when none is given.
constexpr int DefaultPort = 8080;
constexpr int ExitBadArguments = 2;

int Usage(const char* message) {
    std::fprintf(stderr, "%s\nusage: oblimar-mapserver --root DIR [--port N]  (N in 0..65535; 0 takes a free port)\n",
                 message);
    return ExitBadArguments;
}

} // namespace

int main(int argc, char** argv) {
    ob::mapserver::MapServerOptions options;
    options.port = DefaultPort;
    options.logRequests = true;
    bool haveRoot = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if ((argument == "--root" || argument == "--port") && i + 1 >= argc) {
            return Usage("missing value after an option");
        }
        if (argument == "--root") {
            options.root = argv[++i];
            haveRoot = true;
        } else if (argument == "--port") {
            const std::string value = argv[++i];
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
                return Usage("the port must be a number from 0 to 65535");
            }
            options.port = static_cast<int>(port);
        } else {
            return Usage("unknown argument");
        }
    }
    if (!haveRoot) {
        return Usage("--root is required");
    }

    // Blocked before the server's threads start, so that they inherit the mask and the signals
    // reach the sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ob::mapserver::MapServer server(options);
    if (const std::string error = server.Start(); !error.empty()) {
        std::fprintf(stderr, "oblimar-mapserver: %s\n", error.c_str());
        return EXIT_FAILURE;
    }
    std::printf("Serving %s at %s\n", options.root.c_str(), server.BaseUrl().c_str());
    std::printf("Start the game with: oblimar --server-root %s\n", server.BaseUrl().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    return EXIT_SUCCESS;
}
