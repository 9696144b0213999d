// Thirty cars at full throttle on the shared test world: the cost of one 0.015 s physics step with
// everything a car brings (controllers, wheel adapters, wheel colliders, damage and Bullet), as a
// ratio of the step's own 15 ms. The goal is a ratio under 0.2 (3 ms).
#include "core/PhysicsTransformSync.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/core/Engine.h"
#include "platform/core/Transform.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace {

double lastMsPerStep = 0.0;
constexpr float Step = 0.015f;
constexpr int Cars = 30;

void ThirtyCarsStep(benchmark::State& state) {
    ob::Engine engine;
    // As the game registers it, so that every car carries its damage component.
    RegisterDamageComponents();
    TestWorld world = TestWorld::Build();
    for (int i = 0; i < Cars; ++i) {
        const float x = -world.asphaltWidth * 0.45f + static_cast<float>(i) * (world.asphaltWidth * 0.9f / Cars);
        CarTemplates::Spawn("Sedan", world.asphaltStart + ob::Vector3(x, 0.7f, 0.0f));
    }
    for (int i = 0; i < 60; ++i) {
        engine.Tick(Step);
    }
    Tavik_Inputs full;
    full.throttleInput = 1.0f;
    full.steerInput = 0.1f;
    Tavik_InputManager::ScriptInputs(full);
    // Under way, with gear changes behind them, before timing starts.
    for (int i = 0; i < 300; ++i) {
        engine.Tick(Step);
    }
    int steps = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        engine.Tick(Step);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        ++steps;
        // The strip is long but not endless: turn the cars back before they reach the wall.
        if (steps % 2000 == 0) {
            for (const ob::Ref<Tavik_CarControllerV3>& car : Tavik_CarControllerV3::ActiveVehicles()) {
                ob::Transform* t = car->GetTransform();
                const ob::Vector3 p = t->GetPosition();
                PhysicsTransformSync::SetHierarchyPose(*t, {p.x, p.y, 0.0f}, t->GetRotation());
            }
        }
    }
    const double perStep = steps > 0 ? seconds / steps : 0.0;
    state.counters["ms_per_step"] = perStep * 1000.0;
    lastMsPerStep = perStep * 1000.0;
    state.counters["ratio_to_15ms_step"] = perStep / Step;
    Tavik_InputManager::ScriptInputs(std::nullopt);
}

} // namespace

BENCHMARK(ThirtyCarsStep)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ratio = lastMsPerStep / (Step * 1000.0);
    nlohmann::json result = {{"bench", "cars"},
                             {"cars", Cars},
                             {"msPerStep", lastMsPerStep},
                             {"ratioTo15msStep", ratio},
                             {"goal", {{"msPerStep", "< 3"}, {"ratioTo15msStep", "< 0.2"}}},
                             {"goalMet", lastMsPerStep < 3.0}};
    fmt::print("{}\n", result.dump());
    return 0;
}
