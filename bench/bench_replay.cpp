// Replay of a crash-filled 20 s: the eight catalogue cars on the test world, side by side, each
// driven into the wall at its own speed twice (after 10 s they are set back to their start and
// driven again), recorded by the first car's recorder with the others taken along, then replayed
// together by that recorder (its group playback takes the other seven recorders over).
// The playback is stepped by hand in frames of one 0.015 s physics step, so that each frame's
// ApplyPlayback (the eight players: poses, proxies, meshes, lights, sparks and crash sounds) is
// timed on its own while the engine runs the rest of the frame. Two passes: the first from a
// fresh playback (proxies and deformation players made on first use), the second after a rewind
// to the start, once warm. Reported per pass: the cost of ApplyPlayback per frame (wall clock mean,
// p99, max, and the mean in thread CPU time, which a busy machine disturbs less; goal: under 0.5 ms
// on average) and its ratio to the 15 ms step, and the heap allocations per frame (goal: none once
// warm, in any frame).
#include "app/GameSetup.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "support/AllocationCounter.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include "BenchTiming.h"
#include "CrashRounds.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace {

using ob::Vector3;

constexpr float Step = 0.015f;
constexpr int RecordSteps = 1334; // 20 s
constexpr int RoundSteps = 667;   // 10 s: set back and driven again
constexpr int Cars = 8;
constexpr float LaneMetres = 6.0f;
// The start line, this far short of the wall; long enough for the bus.
constexpr float StartShortOfWall = 32.0f;
constexpr float SpawnLift = 0.7f;
constexpr float SlowestKmh = 40.0f;
constexpr float KmhPerCar = 5.0f;
constexpr double ApplyGoalMs = 0.5;
constexpr double StepMs = 15.0;
// The recorder's own clocks are held off this far ahead: the bench advances the playback itself.
constexpr double HeldClock = 1e9;

using bench::CrashRoundCar;
using bench::Percentile;
using bench::ThreadCpuMs;

// One pass over the whole recording from its start, one ApplyPlayback per frame.
nlohmann::json ReplayPass(ob::Engine& engine, Tavik_Recorder& recorder, const char* name) {
    const float duration = recorder.playbackData->Duration();
    std::vector<double> applyMs;
    std::vector<double> cpuMs;
    long allocations = 0;
    long largest = 0;
    int allocatingFrames = 0;
    int failures = 0;
    for (float t = 0.0f; t <= duration && recorder.mode == Tavik_RecorderBase::Mode::Play; t += Step) {
        const bool restarted = t == 0.0f;
        recorder.playbackTime = t;
        bool applied = true;
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = ThreadCpuMs();
        const long made = ob::test::CountAllocations([&] { applied = recorder.ApplyPlayback(restarted); });
        cpuMs.push_back(ThreadCpuMs() - cpuBegin);
        applyMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        failures += applied ? 0 : 1;
        allocations += made;
        largest = std::max(largest, made);
        allocatingFrames += made > 0 ? 1 : 0;
        engine.Tick(Step);
    }
    const double frames = double(applyMs.size());
    const double mean = frames > 0 ? std::accumulate(applyMs.begin(), applyMs.end(), 0.0) / frames : 0.0;
    const double cpuMean = frames > 0 ? std::accumulate(cpuMs.begin(), cpuMs.end(), 0.0) / frames : 0.0;
    fmt::print("{}: {} frames, ApplyPlayback mean {:.4f} ms (CPU {:.4f} ms), p99 {:.4f} ms, max {:.4f} ms ({:.2f}% "
               "of the {} ms step); allocations {:.2f} per frame, at most {} in a frame, {} frames allocating\n",
               name, applyMs.size(), mean, cpuMean, Percentile(applyMs, 0.99), Percentile(applyMs, 1.0),
               100.0 * mean / StepMs, StepMs, frames > 0 ? double(allocations) / frames : 0.0, largest,
               allocatingFrames);
    return {
        {"frames", applyMs.size()},
        {"applyMsPerFrameMean", mean},
        {"applyCpuMsPerFrameMean", cpuMean},
        {"applyMsPerFrameP99", Percentile(applyMs, 0.99)},
        {"applyMsPerFrameMax", Percentile(applyMs, 1.0)},
        {"ratioToStep", mean / StepMs},
        {"allocationsPerFrame", frames > 0 ? double(allocations) / frames : 0.0},
        {"mostAllocationsInAFrame", largest},
        {"allocatingFrames", allocatingFrames},
        {"failures", failures},
    };
}

} // namespace

int main() {
    ob::Engine engine;
    ob::app::InstallEngineModules(engine, nullptr);
    ob::app::RegisterGame(engine);
    ob::Time::SetFixedDeltaTime(Step);
    TestWorld world = TestWorld::Build();
    Tavik_SceneManager::Instance();

    std::vector<CrashRoundCar> cars;
    for (int i = 0; i < Cars; ++i) {
        CrashRoundCar c;
        const float x = (static_cast<float>(i) - 0.5f * (Cars - 1)) * LaneMetres;
        c.startPosition = Vector3(x, SpawnLift, world.wallFace.z - StartShortOfWall);
        c.car = CarTemplates::Spawn(CarTemplates::BuiltInCars[i], c.startPosition, c.startRotation);
        if (c.car == nullptr) {
            fmt::print("{}\n", nlohmann::json{{"bench", "replay"}, {"error", "a car could not be spawned"}}.dump());
            return 1;
        }
        c.speed = (SlowestKmh + KmhPerCar * static_cast<float>(i)) / 3.6f;
        cars.push_back(c);
    }
    // On their wheels, with their recorders given.
    for (int i = 0; i < 40; ++i) {
        engine.Tick(Step);
    }
    Tavik_Recorder* recorder = bench::RecorderOf(cars.front().car);
    if (recorder == nullptr) {
        fmt::print("{}\n", nlohmann::json{{"bench", "replay"}, {"error", "the first car has no recorder"}}.dump());
        return 1;
    }

    recorder->BeginRecording(true);
    int hits = 0;
    for (int step = 0; step < RecordSteps; ++step) {
        if (step % RoundSteps == 0) {
            bench::StartRound(cars);
        }
        hits += bench::HoldSpeeds(cars);
        engine.Tick(Step);
    }
    recorder->SaveRecording();
    if (!recorder->HasRecording()) {
        fmt::print("{}\n", nlohmann::json{{"bench", "replay"}, {"error", "nothing was recorded"}}.dump());
        return 1;
    }
    const Tavik_ReplayData& recording = *recorder->recorded->data;
    const Tavik_ReplayData::Diagnostics diagnostics = recording.GetDiagnostics();
    fmt::print("recorded {} cars x {:.2f} s ({} samples), {} hits; {} renderer, {} part, {} wheel, {} light tracks, "
               "{} deformation steps, {} crash sounds, {} sparks\n",
               recording.Vehicles.size(), recording.Duration(), diagnostics.Frames, hits, diagnostics.Visuals,
               diagnostics.Parts, diagnostics.Wheels, diagnostics.Lights, diagnostics.DeformationOperations,
               diagnostics.CrashSounds, diagnostics.ContactSparks);

    recorder->Play();
    const size_t players = recorder->players.size();
    recorder->lastPlaybackClock = HeldClock;
    nlohmann::json first = ReplayPass(engine, *recorder, "first pass");
    nlohmann::json warm = ReplayPass(engine, *recorder, "warm pass");
    const bool stillPlaying = recorder->mode == Tavik_RecorderBase::Mode::Play;
    recorder->StopPlayback(false, "bench done");

    const bool goalMet = stillPlaying && players == size_t(Cars) &&
                         warm.value("applyMsPerFrameMean", 1e9) < ApplyGoalMs && warm.value("allocatingFrames", 1) == 0;
    nlohmann::json result = {
        {"bench", "replay"},
        {"cars", recording.Vehicles.size()},
        {"players", players},
        {"recordedSeconds", recording.Duration()},
        {"hits", hits},
        {"rendererTracks", diagnostics.Visuals},
        {"deformationSteps", diagnostics.DeformationOperations},
        {"crashSounds", diagnostics.CrashSounds},
        {"sparks", diagnostics.ContactSparks},
        {"firstPass", first},
        {"warmPass", warm},
        {"goal", {{"applyMsPerFrameMean", "< 0.5"}, {"allocatingFramesWarm", 0}}},
        {"goalMet", goalMet},
    };
    recorder->StopAndDelete();
    for (CrashRoundCar& c : cars) {
        ob::Destroy(c.car->GetGameObject());
    }
    engine.Tick(Step);
    ob::SetDestroyVeto(nullptr);
    Tavik_ReplayData::ResetRetention();
    ob::Layers::Reset();
    fmt::print("{}\n", result.dump());
    return 0;
}
