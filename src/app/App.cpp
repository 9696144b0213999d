/*
 * Takes the parsed command line through to a process exit code: it prepares the folders, chooses
 * the server for online services, opens a window if one is wanted, builds the engine and then
 * hands over to either one scripted scenario or the frame loop. The signal handler and the frame
 * loop share one flag, through which an interrupt ends the loop between frames. Errors are
 * reported on standard error, which leaves standard output to a scenario's JSON result.
 */
#include "app/App.h"

#include "app/GameSetup.h"

#include "app/Scenarios.h"
#include "core/GameLog.h"
#include "maps/MapBundleKey.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/SceneManager.h"
#include "platform/render/Window.h"
#include "services/ServiceEndpoints.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

namespace ob::app {

namespace {
// Written by the signal handler and read by RunLoop before each frame; atomic because a signal can
// arrive at any point of a frame.
std::atomic<bool> interrupted{false};

// Does no more than set the flag, as very little else is allowed inside a signal handler. The
// shutdown itself happens in normal code once the loop has ended.
void OnSignal(int) { interrupted = true; }

// Creating a folder that already exists is not an error, so the error code is checked and not the
// return value of create_directories. The second test catches a path that exists but is something
// other than a folder.
bool PrepareFolder(const std::filesystem::path& folder, const char* what) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        fmt::print(stderr, "oblimar: cannot use '{}' as the {} folder: {}\n", folder.string(), what,
                   error ? error.message() : "not a folder");
        return false;
    }
    return true;
}

// Returns 0 when the scenario ran to its end, 1 when it threw and 2 when its name is unknown, so
// that a script can tell a mistyped name from a failed run.
int RunScenario(const CommandLine& options, Engine& engine) {
    const Scenario* scenario = Scenarios::Find(options.scenario);
    if (scenario == nullptr) {
        std::string known;
        for (const std::string& name : Scenarios::Names()) {
            known += (known.empty() ? "" : ", ") + name;
        }
        fmt::print(stderr, "oblimar: unknown scenario '{}' (known: {})\n", options.scenario, known);
        return 2;
    }
    ScenarioContext context{engine, options.frames, options.seconds, options.recordSeconds, options.recordMemoryMB};
    try {
        nlohmann::json result = (*scenario)(context);
        // Flushed first so that earlier messages come before the result when both streams go to
        // the same place.
        std::fflush(stderr);
        fmt::print("{}\n", result.dump());
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& e) {
        fmt::print(stderr, "oblimar: scenario '{}' did not run to its end: {}\n", options.scenario, e.what());
        return 1;
    }
}

int RunLoop(const CommandLine& options, Engine& engine, Window* window) {
    using Clock = std::chrono::steady_clock;
    // Without a display to pace frames, the loop holds itself to about 60 frames a second.
    constexpr auto framePeriod = std::chrono::microseconds(16667);
    // Runs before the clock is read, so start-up time counts neither towards --seconds nor towards
    // the first frame's delta.
    if (!StartGame(engine)) {
        return 1;
    }
    auto start = Clock::now();
    auto last = start;
    uint64_t frames = 0;
    while (!interrupted && !engine.QuitRequested()) {
        auto now = Clock::now();
        double delta = std::chrono::duration<double>(now - last).count();
        last = now;
        // The input module reads the window's events; closing the window asks the engine to quit.
        if (window != nullptr && window->CloseRequested()) {
            break;
        }
        // The render system draws and swaps the window at the end of the frame.
        engine.Tick(delta);
        ++frames;
        // Both limits are checked after the tick, so even --frames 1 runs one whole frame.
        if (options.frames && frames >= *options.frames) {
            break;
        }
        // Reads the clock again instead of using `now`, so that the frame just finished is
        // counted.
        if (options.seconds && std::chrono::duration<double>(Clock::now() - start).count() >= *options.seconds) {
            break;
        }
        // The wait is measured from the start of the frame: after 10 ms of work it sleeps about
        // 6.7 ms, and after more than 16.667 ms it does not sleep at all. A late frame is not made
        // up for, since the next one starts from its own `now`.
        if (window == nullptr) {
            std::this_thread::sleep_until(now + framePeriod);
        }
    }
    return 0;
}
} // namespace

int Run(const CommandLine& options) {
    if (options.log) {
        GameLog::EnableDeveloperOutput();
    }
    if (!PrepareFolder(options.dataDir, "data") || !PrepareFolder(options.cacheDir, "cache")) {
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    Scenarios::RegisterBuiltIn();
    // A root given on the command line wins in every mode. Without one, a windowed run keeps the
    // endpoints as they are.
    if (!options.serverRoot.empty()) {
        ServiceEndpoints::UseServerRoot(options.serverRoot);
    } else if (!options.scenario.empty() || options.headless) {
        // Scripted and headless runs (CI) never reach the network unless they are given a server.
        ServiceEndpoints::UseServerRoot(ServiceEndpoints::ClosedLoopbackRoot);
    }

    // Declared before the engine so that it is destroyed after it; the modules are handed this
    // window as a raw pointer.
    std::unique_ptr<Window> window;
    // A scenario never opens a window, even without --headless.
    if (!options.headless && options.scenario.empty()) {
        std::string error;
        WindowSettings settings;
        settings.title = "Oblimar";
        window = Window::Open(settings, error);
        if (!window) {
            fmt::print(stderr, "oblimar: cannot open a window ({}); run with --headless where there is no display\n",
                       error);
            return 1;
        }
    }

    EngineOptions engineOptions;
    // Follows from the window rather than from the option, so that scenarios get a headless engine
    // too.
    engineOptions.headless = window == nullptr;
    engineOptions.dataDir = options.dataDir;
    engineOptions.cacheDir = options.cacheDir;
    try {
        // Built inside the try block, so an exception from the engine, its modules or the game's
        // registration also ends in a message and exit code 1.
        Engine engine(engineOptions);
        InstallEngineModules(engine, window.get());
        RegisterGame(engine);
        MapBundleKey::SetKeyFile(options.mapKeyFile);
        if (!options.scenario.empty()) {
            return RunScenario(options, engine);
        }
        return RunLoop(options, engine, window.get());
    } catch (const std::exception& e) {
        fmt::print(stderr, "oblimar: stopped by an unexpected error: {}\n", e.what());
        return 1;
    }
}

} // namespace ob::app
