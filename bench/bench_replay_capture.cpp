// Replay capture of a crash-filled two minutes: the eight catalogue cars on the test world, each
// driven into something at its own speed four times (every 30 s they are set back to their start and
// driven again), while one recording captures all of them with every track after each 0.015 s
// physics step (the cars' pending damage applied first, as the recorder does). Two places:
// - "wall": side by side into the wall, 4.9 km from the world's origin;
// - "head-on": four head-on pairs at the origin.
// Each reports:
// - the booked bytes and bytes per car-second, against the recorder's 96 MiB budget, and how much of
//   it the car and wheel samples book whatever moves;
// - the real memory growth over the capture (resident set, and the heap taken inside the capture
//   calls) against the booked bytes;
// - the capture cost per step for the eight cars (goal: under 0.3 ms on average);
// - a geometry player's backward seek (to half the steps) on the mesh with the most recorded
//   deformation steps.
// The game's settings list no crash clips yet; the bench gives them the game's synthesized crash
// sounds, so that crash sounds are played and recorded.
#include "app/GameSetup.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Mesh.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/store/Tavik_ReplayBooking.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Debris.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "replay/store/Tavik_ReplayGeometry.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include "BenchTiming.h"
#include "CrashRounds.h"
#include "ProcessMemory.h"

#include <fmt/format.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using ob::Quaternion;
using ob::Vector3;

constexpr float Step = 0.015f;
constexpr int Steps = 8000;      // 120 s
constexpr int RoundSteps = 2000; // 30 s: set back and driven again
constexpr int Cars = 8;
constexpr float LaneMetres = 6.0f;
// The wall's start line, this far short of the wall; long enough for the bus.
constexpr float StartShortOfWall = 32.0f;
// Head-on pairs start this far either side of the origin.
constexpr float HeadOnHalfGap = 16.0f;
constexpr float SpawnLift = 0.7f;
constexpr float SlowestKmh = 40.0f;
constexpr float KmhPerCar = 5.0f;
constexpr int64_t BudgetBytes = int64_t{96} << 20;
constexpr double CaptureGoalMs = 0.3;
constexpr double Mib = 1024.0 * 1024.0;
constexpr int SeekRepeats = 15;

using bench::StatusKib;

int64_t HeapInUse() { return static_cast<int64_t>(mallinfo2().uordblks); }

using bench::Percentile;

struct Start {
    Vector3 position{0.0f};
    Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

struct BenchCar : bench::CrashRoundCar {
    Tavik_CarDamage* damage = nullptr;
    Tavik_Recorder* recorder = nullptr;
};

std::vector<Start> WallStarts(const TestWorld& world) {
    std::vector<Start> starts;
    for (int i = 0; i < Cars; ++i) {
        const float x = (static_cast<float>(i) - 0.5f * (Cars - 1)) * LaneMetres;
        starts.push_back({Vector3(x, SpawnLift, world.wallFace.z - StartShortOfWall), ob::Quat::Identity()});
    }
    return starts;
}

std::vector<Start> HeadOnStarts(const TestWorld& world) {
    std::vector<Start> starts;
    for (int i = 0; i < Cars; ++i) {
        const float x = (static_cast<float>(i / 2) - 0.5f * (Cars / 2 - 1)) * LaneMetres;
        const bool facingBack = i % 2 == 1;
        starts.push_back({world.asphaltStart + Vector3(x, SpawnLift, facingBack ? HeadOnHalfGap : -HeadOnHalfGap),
                          facingBack ? ob::Quat::Euler(0.0f, 180.0f, 0.0f) : ob::Quat::Identity()});
    }
    return starts;
}

// Captures the eight cars from `starts` for 120 s; the cars are destroyed afterwards.
nlohmann::json RunCapture(ob::Engine& engine, const char* place, const std::vector<Start>& starts) {
    std::vector<BenchCar> cars;
    for (int i = 0; i < Cars; ++i) {
        BenchCar c;
        c.startPosition = starts[size_t(i)].position;
        c.startRotation = starts[size_t(i)].rotation;
        c.car = CarTemplates::Spawn(CarTemplates::BuiltInCars[i], c.startPosition, c.startRotation);
        if (c.car == nullptr) {
            return {{"error", fmt::format("the car {} could not be spawned", CarTemplates::BuiltInCars[i])}};
        }
        c.damage = c.car->GetGameObject()->GetComponent<Tavik_CarDamage>();
        c.speed = (SlowestKmh + KmhPerCar * static_cast<float>(i)) / 3.6f;
        cars.push_back(c);
    }
    // On their wheels, with their recorders given.
    for (int i = 0; i < 40; ++i) {
        engine.Tick(Step);
    }
    for (BenchCar& c : cars) {
        c.recorder = bench::RecorderOf(c.car);
        if (c.recorder == nullptr || c.damage == nullptr) {
            return {{"error", "a car has no recorder or no damage"}};
        }
    }

    const long rssBefore = StatusKib("VmRSS");
    std::shared_ptr<Tavik_ReplayData> recording = Tavik_ReplayData::Create();
    recording->CapturePhysicsPose = true;
    for (BenchCar& c : cars) {
        recording->AddVehicle(c.recorder);
    }
    std::vector<double> captureMs, captureCpuMs, flushMs;
    captureMs.reserve(Steps);
    captureCpuMs.reserve(Steps);
    flushMs.reserve(Steps);
    int64_t heapInCapture = 0;
    int missedSteps = 0;
    int hits = 0;
    for (int step = 0; step < Steps; ++step) {
        if (step % RoundSteps == 0) {
            bench::StartRound(cars);
        }
        hits += bench::HoldSpeeds(cars);
        const uint64_t stepsBefore = ob::Time::FixedStepCount();
        engine.Tick(Step);
        missedSteps += ob::Time::FixedStepCount() == stepsBefore + 1 ? 0 : 1;

        const int64_t heapBefore = HeapInUse();
        const auto begin = std::chrono::steady_clock::now();
        for (BenchCar& c : cars) {
            c.damage->CompleteDamageForReplayCapture();
        }
        const double cpuBegin = bench::ThreadCpuMs();
        const auto flushed = std::chrono::steady_clock::now();
        recording->Capture(
            std::max(recording->Duration(), static_cast<float>(ob::Time::FixedTime() - recording->CaptureOrigin())));
        const auto end = std::chrono::steady_clock::now();
        captureCpuMs.push_back(bench::ThreadCpuMs() - cpuBegin);
        heapInCapture += HeapInUse() - heapBefore;
        flushMs.push_back(bench::Milliseconds(begin, flushed));
        captureMs.push_back(bench::Milliseconds(flushed, end));
    }
    const long rssAfter = StatusKib("VmRSS");
    recording->Seal();

    const int64_t booked = recording->MemoryBytes();
    const Tavik_ReplayData::Diagnostics diagnostics = recording->GetDiagnostics();
    const double carSeconds = double(recording->Vehicles.size()) * double(recording->Duration());
    const auto count = [](int32_t value) { return static_cast<size_t>(value); };
    const size_t parts = count(diagnostics.Parts), wheels = count(diagnostics.Wheels),
                 renderers = count(diagnostics.Visuals), debris = count(diagnostics.DebrisBodies),
                 colliders = count(diagnostics.Colliders), lights = count(diagnostics.Lights),
                 sounds = count(diagnostics.CrashSounds), sparks = count(diagnostics.ContactSparks);
    // Stored (run-merged) samples of the merging tracks, and the slots they book.
    const int64_t rendererRuns = diagnostics.VisualStates, partRuns = diagnostics.PartStates;
    int64_t rendererSlots = 0, partSlots = 0;
    for (const std::shared_ptr<Tavik_ReplayData::Vehicle>& track : recording->Vehicles) {
        for (const auto& visual : track->Visuals) {
            rendererSlots += visual->Frames.Capacity();
        }
        for (const auto& part : track->Parts) {
            partSlots += part->Frames.Capacity();
        }
    }
    // The deformation track with the most steps, among those of the cars' live meshes.
    Tavik_ReplayGeometry* mostDented = nullptr;
    for (const BenchCar& c : cars) {
        for (const auto& geometry : c.damage->meshes->damageGeometry) {
            Tavik_ReplayGeometry* track = recording->FindGeometryTrack(geometry->Mesh);
            if (track != nullptr &&
                (mostDented == nullptr || track->Operations().size() > mostDented->Operations().size())) {
                mostDented = track;
            }
        }
    }
    double seekMs = 0.0;
    size_t seekOperations = 0, seekVertices = 0;
    if (mostDented != nullptr && !mostDented->Operations().empty()) {
        Tavik_ReplayGeometry::Player player(mostDented->shared_from_this());
        const auto all = static_cast<int32_t>(mostDented->Operations().size());
        std::vector<double> seeks;
        for (int i = 0; i < SeekRepeats; ++i) {
            player.Apply(all);
            const auto begin = std::chrono::steady_clock::now();
            player.Apply(all / 2);
            seeks.push_back(bench::Milliseconds(begin, std::chrono::steady_clock::now()));
        }
        seekMs = Percentile(seeks, 0.5);
        seekOperations = static_cast<size_t>(all);
        seekVertices = player.Mesh != nullptr ? player.Mesh->vertices.size() : 0;
    }
    const double captureMean = std::accumulate(captureMs.begin(), captureMs.end(), 0.0) / double(captureMs.size());
    const double captureCpuMean =
        std::accumulate(captureCpuMs.begin(), captureCpuMs.end(), 0.0) / double(captureCpuMs.size());
    const double flushMean = std::accumulate(flushMs.begin(), flushMs.end(), 0.0) / double(flushMs.size());
    const int64_t rssGrowth = (rssAfter - rssBefore) * 1024;
    const double rendererRunsPerTrack = renderers > 0 ? double(rendererRuns) / double(renderers) : 0.0;
    const double partRunsPerTrack = parts > 0 ? double(partRuns) / double(parts) : 0.0;

    fmt::print("== {}: {} cars x {:.1f} s ({} steps of {} s, {} steps not run alone), {} hits\n", place,
               recording->Vehicles.size(), recording->Duration(), diagnostics.Frames, Step, missedSteps, hits);
    fmt::print("tracks: {} parts, {} wheels, {} renderers, {} debris, {} colliders, {} lights; events: {} "
               "deformation steps, {} crash sounds, {} sparks; {} mesh copies\n",
               parts, wheels, renderers, debris, colliders, lights, diagnostics.DeformationOperations, sounds, sparks,
               diagnostics.MeshSnapshots);
    fmt::print("booked {:.2f} MiB ({:.0f} bytes per car-second), budget {:.0f} MiB; mesh copies {:.2f} MiB, "
               "material copies {:.2f} MiB, deformation steps {:.2f} MiB\n",
               double(booked) / Mib, double(booked) / carSeconds, double(BudgetBytes) / Mib,
               double(diagnostics.NativeMeshBytes) / Mib, double(diagnostics.NativeMaterialBytes) / Mib,
               double(diagnostics.DeformationBytes) / Mib);
    // What every step books whatever moves: the car samples and the wheel samples, in whole chunks.
    const int64_t chunks = (int64_t(diagnostics.Frames) + Tavik_ReplayBooking::FrameChunk - 1) /
                           Tavik_ReplayBooking::FrameChunk;
    const int64_t fixedBytes = chunks * (int64_t(recording->Vehicles.size()) * Tavik_ReplayBooking::CarChunkBytes +
                                         int64_t(wheels) * Tavik_ReplayBooking::WheelChunkBytes);
    fmt::print("of that, car and wheel samples (booked every step): {:.2f} MiB\n", double(fixedBytes) / Mib);
    fmt::print("stored runs per track over {} samples: renderers {:.0f} ({:.2f} MiB booked), parts {:.0f} ({:.2f} "
               "MiB booked)\n",
               diagnostics.Frames, rendererRunsPerTrack,
               double(rendererSlots * Tavik_ReplayBooking::RendererSlotBytes) / Mib, partRunsPerTrack,
               double(partSlots * Tavik_ReplayBooking::PartSlotBytes) / Mib);
    fmt::print("real growth: resident set {:.2f} MiB, heap inside the capture calls {:.2f} MiB ({:.2f} x booked)\n",
               double(rssGrowth) / Mib, double(heapInCapture) / Mib,
               booked > 0 ? double(heapInCapture) / double(booked) : 0.0);
    fmt::print("capture per step (8 cars): mean {:.4f} ms (CPU {:.4f} ms), median {:.4f} ms, p99 {:.4f} ms, max "
               "{:.4f} ms; damage flush mean {:.4f} ms\n",
               captureMean, captureCpuMean, Percentile(captureMs, 0.5), Percentile(captureMs, 0.99),
               Percentile(captureMs, 1.0), flushMean);
    fmt::print("geometry player backward seek ({} of {} steps, {} vertices): {:.3f} ms\n", seekOperations / 2,
               seekOperations, seekVertices, seekMs);

    nlohmann::json result = {
        {"cars", recording->Vehicles.size()},
        {"recordedSeconds", recording->Duration()},
        {"samples", diagnostics.Frames},
        {"stepsNotRunAlone", missedSteps},
        {"hits", hits},
        {"partTracks", parts},
        {"wheelTracks", wheels},
        {"rendererTracks", renderers},
        {"debrisTracks", debris},
        {"colliderTracks", colliders},
        {"lightTracks", lights},
        {"deformationSteps", diagnostics.DeformationOperations},
        {"crashSounds", sounds},
        {"sparks", sparks},
        {"meshCopies", diagnostics.MeshSnapshots},
        {"bookedBytes", booked},
        {"bookedBytesPerCarSecond", double(booked) / carSeconds},
        {"carAndWheelSampleBytes", fixedBytes},
        {"meshCopyBytes", diagnostics.NativeMeshBytes},
        {"materialCopyBytes", diagnostics.NativeMaterialBytes},
        {"deformationBytes", diagnostics.DeformationBytes},
        {"rendererRunsPerTrack", rendererRunsPerTrack},
        {"partRunsPerTrack", partRunsPerTrack},
        {"rssGrowthBytes", rssGrowth},
        {"heapInCaptureBytes", heapInCapture},
        {"heapInCaptureToBooked", booked > 0 ? double(heapInCapture) / double(booked) : 0.0},
        {"captureMsPerStepMean", captureMean},
        {"captureCpuMsPerStepMean", captureCpuMean},
        {"captureMsPerStepMedian", Percentile(captureMs, 0.5)},
        {"captureMsPerStepP99", Percentile(captureMs, 0.99)},
        {"damageFlushMsPerStepMean", flushMean},
        {"geometrySeekBackMs", seekMs},
        {"geometrySeekSteps", seekOperations},
        {"geometrySeekVertices", seekVertices},
        {"goalMet", booked <= BudgetBytes && captureMean < CaptureGoalMs},
    };
    recording->Release();
    for (BenchCar& c : cars) {
        ob::Destroy(c.car->GetGameObject());
    }
    engine.Tick(Step);
    // What the run freed goes back to the system, so that the next run's resident set grows from it.
    malloc_trim(0);
    return result;
}

} // namespace

int main() {
    ob::Engine engine;
    ob::app::InstallEngineModules(engine, nullptr);
    ob::app::RegisterGame(engine);
    ob::Time::SetFixedDeltaTime(Step);
    TestWorld world = TestWorld::Build();
    Tavik_SceneManager::Instance();

    nlohmann::json wall = RunCapture(engine, "wall, 4.9 km from the origin", WallStarts(world));
    nlohmann::json headOn = RunCapture(engine, "head-on pairs at the origin", HeadOnStarts(world));
    nlohmann::json result = {
        {"bench", "replay_capture"},
        {"wall", wall},
        {"headOn", headOn},
        {"goal", {{"bookedBytes", fmt::format("<= {}", BudgetBytes)}, {"captureMsPerStepMean", "< 0.3"}}},
        {"goalMet", wall.value("goalMet", false) && headOn.value("goalMet", false)},
    };
    ob::SetDestroyVeto(nullptr);
    Tavik_ReplayData::ResetRetention();
    ob::Layers::Reset();
    fmt::print("{}\n", result.dump());
    return 0;
}
