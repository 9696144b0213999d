#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ob {
class Engine;
}

class IMapDownloadCache;
class IOnlineServices;

// What the start-up reaches in the subsystems above the core. Everything is optional: a build
// without a subsystem leaves its part out.
struct GameStartupOptions {
    // Resets of other subsystems' registries and per-run records (vehicles, wheel particle
    // managers, occupants, seats, replay leases, recorded dummies, the map download cache).
    std::vector<std::function<void()>> registryResets;
    IOnlineServices* onlineServices = nullptr;
    IMapDownloadCache* mapDownloadCache = nullptr;
    // The first scene; it must be registered.
    std::string firstScene = "boot";
};

// The program's start-up, in fixed phases (within a phase the order does not matter):
// 1. load-time resets: the game state's records, the pause, physics timing and transform-sync
//    services, then the other subsystems' registries;
// 2. logging off (or developer output), analytics activation, the wipe of unfinished downloads;
// 3. the first scene loads; once it has, the physics timing configures the loaded scenes and push
//    messaging starts.
namespace GameStartup {
// Runs phases 1 and 2 now and asks for the first scene; phase 3 follows at the end of the frame that
// loads it. False (with nothing loaded) when the first scene is not registered.
bool Start(ob::Engine& engine, const GameStartupOptions& options);
} // namespace GameStartup
