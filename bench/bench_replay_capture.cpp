// Replay capture of a crash-filled two minutes: the eight catalogue cars side by side on the test
// world, each driven into the wall at its own speed four times (every 30 s they are set back to the
// start line and driven again), while one recording captures all of them with every track after each
// 0.015 s physics step (the cars' pending damage applied first, as the recorder does). Reports:
// - the booked bytes and bytes per car-second, against the recorder's 96 MiB budget;
// - the real memory growth over the capture (resident set, and the heap taken inside the capture
//   calls) against the booked bytes;
// - the capture cost per step for the eight cars (goal: under 0.3 ms on average);
// - a geometry player's backward seek (to half the steps) on the mesh with the most recorded
//   deformation steps.
#include "app/GameSetup.h"
#include "core/PhysicsTransformSync.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Mesh.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Debris.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "replay/store/Tavik_ReplayGeometry.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <fmt/format.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ob::Vector3;

constexpr float Step = 0.015f;
constexpr int Steps = 8000;      // 120 s
constexpr int RoundSteps = 2000; // 30 s: set back and driven into the wall again
constexpr int Cars = 8;
constexpr float LaneMetres = 6.0f;
// The start line, this far short of the wall; long enough for the bus.
constexpr float StartShortOfWall = 32.0f;
constexpr float SlowestKmh = 40.0f;
constexpr float KmhPerLane = 5.0f;
constexpr int64_t BudgetBytes = int64_t{96} << 20;
constexpr double CaptureGoalMs = 0.3;
constexpr double Mib = 1024.0 * 1024.0;
constexpr int SeekRepeats = 15;

// A /proc/self/status figure in KiB ("VmRSS"), or -1.
long StatusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

int64_t HeapInUse() { return static_cast<int64_t>(mallinfo2().uordblks); }

double Milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0.0;
    }
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * double(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

struct BenchCar {
    Tavik_CarControllerV3* car = nullptr;
    Tavik_CarDamage* damage = nullptr;
    Tavik_Recorder* recorder = nullptr;
    Vector3 start{0.0f};
    float speed = 0.0f; // m/s
    // Held at speed until this round's hit.
    bool holding = false;
    float damageAtRoundStart = 0.0f;
};

Tavik_Recorder* RecorderOf(const Tavik_CarControllerV3* car) {
    for (const ob::Ref<Tavik_RecorderBase>& entry : Tavik_SceneManager::Instance()->allRecorders) {
        auto* recorder = dynamic_cast<Tavik_Recorder*>(entry.Get());
        if (recorder != nullptr && recorder->carController.Get() == car) {
            return recorder;
        }
    }
    return nullptr;
}

void StartRound(std::vector<BenchCar>& cars) {
    for (BenchCar& c : cars) {
        PhysicsTransformSync::SetHierarchyPose(*c.car->GetTransform(), c.start, ob::Quat::Identity());
        c.car->rigid->SetVelocity(Vector3(0.0f));
        c.car->rigid->SetAngularVelocity(Vector3(0.0f));
        c.holding = true;
        c.damageAtRoundStart = c.car->allDamage;
    }
}

// Holds every car that has not hit yet this round at its speed; returns the cars that hit since the
// last call.
int HoldSpeeds(std::vector<BenchCar>& cars) {
    int hits = 0;
    for (BenchCar& c : cars) {
        if (c.holding && c.car->allDamage > c.damageAtRoundStart) {
            c.holding = false;
            ++hits;
        }
        if (c.holding) {
            c.car->rigid->SetVelocity(c.car->GetTransform()->Forward() * c.speed);
            c.car->rigid->SetAngularVelocity(Vector3(0.0f));
        }
    }
    return hits;
}

} // namespace

int main() {
    ob::Engine engine;
    ob::app::InstallEngineModules(engine, nullptr);
    ob::app::RegisterGame(engine);
    ob::Time::SetFixedDeltaTime(Step);
    TestWorld world = TestWorld::Build();
    Tavik_SceneManager::Instance();

    std::vector<BenchCar> cars;
    for (int i = 0; i < Cars; ++i) {
        BenchCar c;
        const float x = (static_cast<float>(i) - 0.5f * (Cars - 1)) * LaneMetres;
        c.start = Vector3(x, 0.7f, world.wallFace.z - StartShortOfWall);
        c.car = CarTemplates::Spawn(CarTemplates::BuiltInCars[i], c.start);
        if (c.car == nullptr) {
            fmt::print(stderr, "bench_replay_capture: the car {} could not be spawned\n", CarTemplates::BuiltInCars[i]);
            return 1;
        }
        c.damage = c.car->GetGameObject()->GetComponent<Tavik_CarDamage>();
        c.speed = (SlowestKmh + KmhPerLane * static_cast<float>(i)) / 3.6f;
        cars.push_back(c);
    }
    // On their wheels, with their recorders given.
    for (int i = 0; i < 40; ++i) {
        engine.Tick(Step);
    }
    for (BenchCar& c : cars) {
        c.recorder = RecorderOf(c.car);
        if (c.recorder == nullptr || c.damage == nullptr) {
            fmt::print(stderr, "bench_replay_capture: a car has no recorder or no damage\n");
            return 1;
        }
    }

    const long rssBefore = StatusKib("VmRSS");
    std::shared_ptr<Tavik_ReplayData> recording = Tavik_ReplayData::Create();
    recording->CapturePhysicsPose = true;
    for (BenchCar& c : cars) {
        recording->AddVehicle(c.recorder);
    }

    std::vector<double> captureMs, flushMs;
    captureMs.reserve(Steps);
    flushMs.reserve(Steps);
    int64_t heapInCapture = 0;
    int missedSteps = 0;
    int hits = 0;
    for (int step = 0; step < Steps; ++step) {
        if (step % RoundSteps == 0) {
            StartRound(cars);
        }
        hits += HoldSpeeds(cars);
        const uint64_t stepsBefore = ob::Time::FixedStepCount();
        engine.Tick(Step);
        missedSteps += ob::Time::FixedStepCount() == stepsBefore + 1 ? 0 : 1;

        const int64_t heapBefore = HeapInUse();
        const auto begin = std::chrono::steady_clock::now();
        for (BenchCar& c : cars) {
            c.damage->CompleteDamageForReplayCapture();
        }
        const auto flushed = std::chrono::steady_clock::now();
        recording->Capture(
            std::max(recording->Duration(), static_cast<float>(ob::Time::FixedTime() - recording->CaptureOrigin())));
        const auto end = std::chrono::steady_clock::now();
        heapInCapture += HeapInUse() - heapBefore;
        flushMs.push_back(Milliseconds(begin, flushed));
        captureMs.push_back(Milliseconds(flushed, end));
    }
    const long rssAfter = StatusKib("VmRSS");
    recording->Seal();

    const int64_t booked = recording->MemoryBytes();
    const Tavik_ReplayData::Diagnostics diagnostics = recording->GetDiagnostics();
    const double carSeconds = double(recording->Vehicles.size()) * double(recording->Duration());
    size_t parts = 0, wheels = 0, renderers = 0, debris = 0, colliders = 0, lights = 0, sounds = 0, sparks = 0;
    Tavik_ReplayGeometry* mostDented = nullptr;
    for (const std::shared_ptr<Tavik_ReplayData::Vehicle>& track : recording->Vehicles) {
        parts += track->Parts.size();
        wheels += track->Wheels.size();
        renderers += track->Visuals.size();
        debris += track->DebrisBodies.size();
        colliders += track->Colliders.size();
        lights += track->Lights.size();
        sounds += track->CrashSounds.size();
        sparks += track->ContactSparks.size();
    }
    // The deformation tracks of the cars' live meshes.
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
            seeks.push_back(Milliseconds(begin, std::chrono::steady_clock::now()));
        }
        seekMs = Percentile(seeks, 0.5);
        seekOperations = static_cast<size_t>(all);
        seekVertices = player.Mesh != nullptr ? player.Mesh->vertices.size() : 0;
    }

    const double captureMean = std::accumulate(captureMs.begin(), captureMs.end(), 0.0) / double(captureMs.size());
    const double flushMean = std::accumulate(flushMs.begin(), flushMs.end(), 0.0) / double(flushMs.size());
    const int64_t rssGrowth = (rssAfter - rssBefore) * 1024;

    fmt::print("{} cars x {:.1f} s ({} steps of {} s, {} steps not run alone), {} wall hits\n",
               recording->Vehicles.size(), recording->Duration(), diagnostics.Frames, Step, missedSteps, hits);
    fmt::print("tracks: {} parts, {} wheels, {} renderers, {} debris, {} colliders, {} lights; events: {} "
               "deformation steps, {} crash sounds, {} sparks; {} mesh copies\n",
               parts, wheels, renderers, debris, colliders, lights, diagnostics.DeformationOperations, sounds, sparks,
               diagnostics.MeshSnapshots);
    fmt::print("booked {:.2f} MiB ({:.0f} bytes per car-second), budget {:.0f} MiB\n", double(booked) / Mib,
               double(booked) / carSeconds, double(BudgetBytes) / Mib);
    fmt::print("real growth: resident set {:.2f} MiB, heap inside the capture calls {:.2f} MiB ({:.2f} x booked)\n",
               double(rssGrowth) / Mib, double(heapInCapture) / Mib,
               booked > 0 ? double(heapInCapture) / double(booked) : 0.0);
    fmt::print("capture per step (8 cars): mean {:.4f} ms, p99 {:.4f} ms, max {:.4f} ms; damage flush mean {:.4f} ms\n",
               captureMean, Percentile(captureMs, 0.99), Percentile(captureMs, 1.0), flushMean);
    fmt::print("geometry player backward seek ({} of {} steps, {} vertices): {:.3f} ms\n", seekOperations / 2,
               seekOperations, seekVertices, seekMs);

    nlohmann::json result = {
        {"bench", "replay_capture"},
        {"cars", recording->Vehicles.size()},
        {"recordedSeconds", recording->Duration()},
        {"samples", diagnostics.Frames},
        {"stepsNotRunAlone", missedSteps},
        {"wallHits", hits},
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
        {"rssGrowthBytes", rssGrowth},
        {"heapInCaptureBytes", heapInCapture},
        {"heapInCaptureToBooked", booked > 0 ? double(heapInCapture) / double(booked) : 0.0},
        {"captureMsPerStepMean", captureMean},
        {"captureMsPerStepP99", Percentile(captureMs, 0.99)},
        {"damageFlushMsPerStepMean", flushMean},
        {"geometrySeekBackMs", seekMs},
        {"geometrySeekSteps", seekOperations},
        {"geometrySeekVertices", seekVertices},
        {"goal", {{"bookedBytes", fmt::format("<= {}", BudgetBytes)}, {"captureMsPerStepMean", "< 0.3"}}},
        {"goalMet", booked <= BudgetBytes && captureMean < CaptureGoalMs},
    };
    recording->Release();
    ob::SetDestroyVeto(nullptr);
    Tavik_ReplayData::ResetRetention();
    ob::Layers::Reset();
    fmt::print("{}\n", result.dump());
    return 0;
}
