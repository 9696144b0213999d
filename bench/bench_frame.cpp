// Frame-loop overhead: 10,000 behaviours with Update and FixedUpdate, and the cost of resuming routines.
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// The bodies do almost nothing, so the frame time measured is the engine's cost of calling them.
class Ticker : public ob::Behaviour {
    OB_COMPONENT(Ticker)
    int updates = 0;
    int fixedUpdates = 0;
    void Update() override { ++updates; }
    void FixedUpdate() override { ++fixedUpdates; }
};

class Waiter : public ob::Behaviour {
    OB_COMPONENT(Waiter)
    long resumes = 0;
    void Start() override { StartRoutine(Loop()); }
    // Never finishes by itself: each frame resumes it once, counts, and suspends it again until
    // the next frame.
    ob::Routine Loop() {
        for (;;) {
            ++resumes;
            co_await ob::WaitNextFrame{};
        }
    }
};

// Median microseconds of one frame of `dt` over `frames` frames.
double MedianFrameMicros(ob::Engine& engine, int frames, double dt) {
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        auto begin = std::chrono::steady_clock::now();
        engine.Tick(dt);
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    // Only the middle element has to be in place, so no full sort is needed. With 300 frames it is
    // index 150, the higher of the two middle samples.
    std::nth_element(samples.begin(), samples.begin() + frames / 2, samples.end());
    return samples[static_cast<size_t>(frames / 2)];
}

} // namespace

int main() {
    constexpr int behaviours = 10000;
    constexpr int routines = 1000;
    double frameMicros = 0;
    double routineMicros = 0;
    {
        ob::Engine engine;
        for (int i = 0; i < behaviours; ++i) {
            ob::GameObject::Create("ticker")->AddComponent<Ticker>();
        }
        // The result is dropped: these 20 frames take the start-up work of the new objects out of
        // the measurement.
        MedianFrameMicros(engine, 20, 0.015);
        // One frame of 0.015 s runs one fixed step: Update and FixedUpdate for each behaviour.
        frameMicros = MedianFrameMicros(engine, 300, 0.015);
    }
    {
        // A fresh engine in its own scope, so the 10,000 tickers don't run in these frames.
        ob::Engine engine;
        for (int i = 0; i < routines; ++i) {
            ob::GameObject::Create("waiter")->AddComponent<Waiter>();
        }
        MedianFrameMicros(engine, 20, 0.015);
        double withRoutines = MedianFrameMicros(engine, 300, 0.015);
        // Divides the whole frame, so each routine's share includes the engine's fixed cost per
        // frame: 250 us would give 0.25 us each.
        routineMicros = withRoutines / routines;
    }
    fmt::print("frame with {} behaviours (Update + FixedUpdate): {:.1f} us\n", behaviours, frameMicros);
    fmt::print("routine resumption: {:.3f} us each ({} routines per frame)\n", routineMicros, routines);
    nlohmann::json result = {
        {"bench", "frame"},
        {"frameMicrosWith10000Behaviours", frameMicros},
        {"routineResumeMicros", routineMicros},
        {"goal", {{"frameMicrosWith10000Behaviours", "< 1000"}}},
        {"goalMet", frameMicros < 1000.0},
    };
    fmt::print("{}\n", result.dump());
    return 0;
}
