// A whole game frame on the built-in map: the game's own engine set-up (the null renderer preparing
// every frame, audio, interface, input) and registrations, the map "OblimarMap" loaded from the
// menu the game starts into, and thirty catalogue cars (the spawner's car and 29 more, every catalogue
// entry in turn) driving under scripted inputs with damage on (the 29 are driven as the game's
// spawned cars are, from outside and without the player's control, so that, as in the game, only
// the player's car shows its mirrors): a column runs into the crash wall
// across the straight, pairs meet head on along the back straight, a few run into the wall at the
// east end of the crossing road, and the rest cruise, some weaving. Each frame is 0.015 s of game
// time, so it runs one physics step; its CPU time (updates, the physics step, the cars, damage,
// frame preparation) divided by the step's 15 ms is the ratio, whose goal is under 0.25.
#include "app/GameSetup.h"
#include "content/OblimarMap.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/render/RenderSystem.h"
#include "vehicle/DriveFixture.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using ob::Vector3;

// One physics step a frame.
constexpr double Step = vehicle_test::Step;
constexpr int Cars = 30;
// Timed: 12 s of driving, the crashes and what follows them.
constexpr int TimedFrames = 800;
constexpr double Goal = 0.25;

// Where a frame's time goes, from probes at the engine's module hooks: one added before every
// other module (so it runs first at each hook), one after them all (so it runs last).
enum Phase { Input, PhysicsSync, FixedUpdate, PhysicsStep, Update, FramePrepare, PhaseCount };
constexpr const char* PhaseKeys[PhaseCount] = {"inputMs",       "physicsSyncMs", "fixedUpdateMs",
                                               "physicsStepMs", "updateMs",      "framePrepareMs"};
constexpr const char* PhaseTexts[PhaseCount] = {
    "input and dispatcher",
    "physics sync (moved bodies, teleports)",
    "FixedUpdate (cars, wheels and their ground sweeps, damage flush)",
    "physics step (simulation, contacts, crash damage)",
    "updates (interpolation, Update, LateUpdate, interface, audio, end of frame)",
    "frame preparation (null renderer)",
};

struct Figures {
    double phaseMs[PhaseCount] = {};
    double meanMs = 0.0;
    double medianMs = 0.0;
    double worstMs = 0.0;
    double meanWallMs = 0.0;
    int cars = 0;
    int damagedCars = 0;
    int frames = 0;
    size_t visibleRenderers = 0;
    size_t drawItems = 0;
    // The cars' poses and damage at the end, bit for bit: equal digests from two builds mean they
    // drove and crashed exactly alike, so a speed-up that keeps it changed nothing the game does.
    uint64_t endStateDigest = 0;
    std::string error;
} figures;

// FNV-1a over the bits of the values.
void Digest(uint64_t& digest, std::initializer_list<float> values) {
    for (float value : values) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        for (int byte = 0; byte < 4; ++byte) {
            digest = (digest ^ ((bits >> (8 * byte)) & 0xFFu)) * 1099511628211ull;
        }
    }
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Each probe stamps the time at its hooks; a phase is the time from one stamp to the next.
struct PhaseClock {
    bool running = false;
    double last = 0.0;
    double seconds[PhaseCount] = {};
    void Mark(int finished) {
        const double now = ProcessCpuSeconds();
        if (running && finished >= 0) {
            seconds[finished] += now - last;
        }
        last = now;
    }
} phases;

class FirstProbe final : public ob::EngineModule {
public:
    void OnFrameStart() override { phases.Mark(-1); }
    void OnBeforeFixedUpdate() override { phases.Mark(Input); }
    void OnFixedStep(float) override { phases.Mark(FixedUpdate); }
    void OnRender() override { phases.Mark(Update); }
};

class LastProbe final : public ob::EngineModule {
public:
    void OnBeforeFixedUpdate() override { phases.Mark(PhysicsSync); }
    void OnFixedStep(float) override { phases.Mark(PhysicsStep); }
    void OnRender() override { phases.Mark(FramePrepare); }
};

std::string ActiveScene(ob::Engine& engine) {
    ob::Scene* active = engine.Scenes().GetActiveScene();
    return active != nullptr ? active->GetName() : std::string();
}

// Frames until `done`, at most `limit` seconds of game time; false when it never came.
bool Until(ob::Engine& engine, double limit, const std::function<bool()>& done) {
    for (double t = 0.0; t < limit; t += Step) {
        if (done()) {
            return true;
        }
        engine.Tick(Step);
    }
    return done();
}

// A spawned car driving its own script, as a traffic car's driver would: full throttle, and for a
// weaver (a non-zero amplitude) a slow swing of the wheel.
struct Weaver {
    ob::Ref<Tavik_CarControllerV3> car;
    float amplitude = 0.0f;
    float period = 1.0f;
};

struct Placement {
    Vector3 at;
    float heading = 0.0f;
    bool weaves = false;
};

// Where the 29 cars beside the spawner's start (the map's plan: the straight runs along Z at x = 0,
// its crash wall across it at z = 300; the back straight at x = 200; the crossing road along X at
// z = 0 with a wall at its east end, x = 345).
std::vector<Placement> Placements() {
    std::vector<Placement> places;
    // Two rows of four on the straight, 90 m and 105 m from its crash wall.
    for (float z : {210.0f, 195.0f}) {
        for (float x : {-4.5f, -1.5f, 1.5f, 4.5f}) {
            places.push_back({{x, OblimarMap::SurfaceHeight, z}, 0.0f});
        }
    }
    // Four pairs 50 m apart, nose to nose, along the back straight.
    for (float z : {-180.0f, -110.0f, -40.0f, 160.0f}) {
        places.push_back({{200.0f, OblimarMap::SurfaceHeight, z - 25.0f}, 0.0f});
        places.push_back({{200.0f, OblimarMap::SurfaceHeight, z + 25.0f}, 180.0f});
    }
    // Four towards the east wall along the crossing road.
    for (float x : {270.0f, 285.0f}) {
        for (float z : {-3.0f, 3.0f}) {
            places.push_back({{x, OblimarMap::SurfaceHeight, z}, 90.0f});
        }
    }
    // Five down the straight the other way, in its other lane, and four west along the crossing
    // road: room to cruise for the whole run; the weavers swing across their lane.
    for (int i = 0; i < 5; ++i) {
        places.push_back(
            {{-3.0f, OblimarMap::SurfaceHeight, 150.0f - 18.0f * static_cast<float>(i)}, 180.0f, i % 2 == 1});
    }
    for (int i = 0; i < 4; ++i) {
        places.push_back(
            {{-30.0f - 18.0f * static_cast<float>(i), OblimarMap::SurfaceHeight, 3.0f}, -90.0f, i % 2 == 0});
    }
    return places;
}

void GameFrames(benchmark::State& state) {
    ob::Engine engine;
    engine.AddModule(std::make_unique<FirstProbe>());
    ob::app::InstallEngineModules(engine, nullptr);
    ob::app::RegisterGame(engine);
    engine.AddModule(std::make_unique<LastProbe>());
    auto* render = ob::RenderSystem::Find();
    if (!ob::app::StartGame(engine) || !Until(engine, 60.0, [&] { return ActiveScene(engine) == "menu"; })) {
        state.SkipWithError("the game did not reach its menu");
        figures.error = "the game did not reach its menu";
        return;
    }
    // The map Play loads, with its spawner's car, the first of the catalogue.
    engine.Scenes().LoadScene(OblimarMap::SceneName);
    Tavik_CarControllerV3* player = nullptr;
    Until(engine, 30.0, [&] {
        Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
        player = ActiveScene(engine) == OblimarMap::SceneName && manager != nullptr ? manager->activePlayerVehicle.Get()
                                                                                    : nullptr;
        return player != nullptr;
    });
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance();
    if (player == nullptr || !catalogue || catalogue->TavikDemoVehicles.empty()) {
        state.SkipWithError("the map has no car");
        figures.error = "the map has no car";
        return;
    }
    // Everyone on the brake while the others are placed and settle.
    vehicle_test::Press(0.0f, 1.0f);

    std::vector<Weaver> weavers;
    const std::vector<Placement> places = Placements();
    for (size_t i = 0; i < places.size(); ++i) {
        const auto& entry = catalogue->TavikDemoVehicles[(i + 1) % catalogue->TavikDemoVehicles.size()];
        Tavik_CarControllerV3* car = CarTemplates::Spawn(entry.carControllerPrefabPath,
                                                         places[i].at + Vector3(0.0f, OblimarMap::SpawnHeight, 0.0f),
                                                         ob::Quat::Euler(0.0f, places[i].heading, 0.0f));
        if (car != nullptr) {
            car->SetCanControl(false);
            car->SetExternalControl(true);
            car->throttleInput = 0.0f;
            car->brakeInput = 1.0f;
            weavers.push_back({ob::Ref<Tavik_CarControllerV3>(car),
                               places[i].weaves ? 0.25f + 0.05f * static_cast<float>(i % 3) : 0.0f,
                               3.0f + static_cast<float>(i % 4)});
        }
    }
    for (int i = 0; i < 100; ++i) {
        engine.Tick(Step);
    }
    figures.cars = static_cast<int>(Tavik_CarControllerV3::ActiveVehicles().size());

    vehicle_test::Press(1.0f);
    std::vector<double> cpuMs;
    cpuMs.reserve(TimedFrames);
    double wallSeconds = 0.0;
    double t = 0.0;
    phases.running = true;
    for (auto _ : state) {
        // The spawned cars' drivers.
        for (Weaver& weaver : weavers) {
            if (Tavik_CarControllerV3* car = weaver.car.Get()) {
                car->throttleInput = 1.0f;
                car->brakeInput = 0.0f;
                car->steerInput =
                    weaver.amplitude * std::sin(2.0f * ob::Mathf::Pi * static_cast<float>(t) / weaver.period);
            }
        }
        const double cpuBegin = ProcessCpuSeconds();
        const auto wallBegin = std::chrono::steady_clock::now();
        engine.Tick(Step);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegin).count();
        cpuMs.push_back((ProcessCpuSeconds() - cpuBegin) * 1000.0);
        t += Step;
    }
    phases.running = false;
    Tavik_InputManager::ScriptInputs(std::nullopt);

    figures.frames = static_cast<int>(cpuMs.size());
    if (cpuMs.empty()) {
        return;
    }
    double sum = 0.0;
    for (double ms : cpuMs) {
        sum += ms;
    }
    figures.meanMs = sum / static_cast<double>(cpuMs.size());
    figures.worstMs = *std::max_element(cpuMs.begin(), cpuMs.end());
    std::nth_element(cpuMs.begin(), cpuMs.begin() + static_cast<ptrdiff_t>(cpuMs.size() / 2), cpuMs.end());
    figures.medianMs = cpuMs[cpuMs.size() / 2];
    for (int p = 0; p < PhaseCount; ++p) {
        figures.phaseMs[p] = phases.seconds[p] * 1000.0 / static_cast<double>(figures.frames);
    }
    figures.meanWallMs = wallSeconds * 1000.0 / static_cast<double>(figures.frames);
    figures.endStateDigest = 14695981039346656037ull;
    for (const ob::Ref<Tavik_CarControllerV3>& car : Tavik_CarControllerV3::ActiveVehicles()) {
        figures.damagedCars += car && car->allDamage > 0.0f ? 1 : 0;
        if (car) {
            const Vector3 p = car->GetTransform()->GetPosition();
            const ob::Quaternion q = car->GetTransform()->GetRotation();
            Digest(figures.endStateDigest, {p.x, p.y, p.z, q.w, q.x, q.y, q.z, car->allDamage});
        }
    }
    if (render != nullptr) {
        figures.visibleRenderers = render->LastFrameStats().visibleRenderers;
        figures.drawItems = render->LastFramePlan().items.size();
    }
    state.counters["cpu_ms_per_frame"] = figures.meanMs;
    state.counters["ratio_to_15ms_step"] = figures.meanMs / (Step * 1000.0);
    state.counters["damaged_cars"] = figures.damagedCars;
}

} // namespace

BENCHMARK(GameFrames)->Iterations(TimedFrames)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ratio = figures.meanMs / (Step * 1000.0);
    nlohmann::json phaseFigures = nlohmann::json::object();
    for (int p = 0; p < PhaseCount; ++p) {
        fmt::print("  {}: {:.3f} ms a frame\n", PhaseTexts[p], figures.phaseMs[p]);
        phaseFigures[PhaseKeys[p]] = figures.phaseMs[p];
    }
    fmt::print("{} cars on {}, {} frames of {} s: {:.3f} ms CPU a frame (median {:.3f}, worst {:.3f}; "
               "{:.3f} ms wall), {} cars damaged, {} renderers visible\n",
               figures.cars, OblimarMap::SceneName, figures.frames, Step, figures.meanMs, figures.medianMs,
               figures.worstMs, figures.meanWallMs, figures.damagedCars, figures.visibleRenderers);
    nlohmann::json result = {
        {"bench", "game"},
        {"map", OblimarMap::SceneName},
        {"cars", figures.cars},
        {"frames", figures.frames},
        {"damagedCars", figures.damagedCars},
        {"visibleRenderers", figures.visibleRenderers},
        {"drawItems", figures.drawItems},
        {"endStateDigest", fmt::format("{:016x}", figures.endStateDigest)},
        {"cpuMsPerFrame", figures.meanMs},
        {"medianCpuMsPerFrame", figures.medianMs},
        {"worstCpuMsPerFrame", figures.worstMs},
        {"wallMsPerFrame", figures.meanWallMs},
        {"phases", phaseFigures},
        {"ratio_to_15ms_step", ratio},
        {"goal", {{"ratio_to_15ms_step", "< 0.25"}}},
        {"goalMet", figures.error.empty() && figures.cars == Cars && figures.frames > 0 && ratio < Goal},
    };
    if (!figures.error.empty()) {
        result["error"] = figures.error;
    }
    fmt::print("{}\n", result.dump());
    return 0;
}
