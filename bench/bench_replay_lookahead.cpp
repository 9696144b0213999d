// The replay collision look-ahead among traffic: eight replayed cars lap their loops (circles of
// 12 m at 40 km/h, frozen and moved along the path as a replay moves them, their recorded velocities
// set) among thirty live catalogue cars parked beside the paths, some inside the circles and some
// outside, tangent to the path with 0.6 m to spare, so that the cheap tests often pass and the
// exact penetration test runs. Every 0.015 s physics step each replayed car runs one look-ahead
// pass over the next step against every other active car, as the recorder's look-ahead does.
// Reports:
// - the look-ahead's cost per physics step for all eight cars (mean, 99th percentile; goal: under
//   0.5 ms, a thirtieth of the step);
// - the penetration queries per step and the share of pairs that reached them;
// - the heap allocations of warm passes (goal: none);
// - the predicted hits (none: the layout leaves room everywhere).
#include "app/GameSetup.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "replay/playback/VehicleReplayPrediction.h"
#include "replay/store/Tavik_ReplayData.h"
#include "support/AllocationCounter.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include "BenchTiming.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using bench::Milliseconds;
using bench::Percentile;

using ob::Quaternion;
using ob::Vector3;

constexpr float Step = 0.015f;
constexpr int Steps = 2000; // 30 s: more than four laps
constexpr int WarmSteps = 20;
constexpr int Replayed = 8;
constexpr int Live = 30;
constexpr float LoopRadius = 12.0f;
constexpr float LoopSpeed = 40.0f / 3.6f; // m/s
constexpr float AreaSpacing = 45.0f;      // between loop centres, m
constexpr float Clearance = 0.6f;         // between a parked car and the path's swept band, m
constexpr float SpawnLift = 0.7f;
constexpr double GoalMs = 0.5;

// A replayed car going round its loop, counter-clockwise seen from above.
struct Loop {
    Tavik_CarControllerV3* car = nullptr;
    Vector3 centre{0.0f};
    float phase = 0.0f; // radians at time 0
    float height = 0.0f;
    std::unique_ptr<VehicleReplayPrediction> prediction;

    float AngularSpeed() const { return LoopSpeed / LoopRadius; }
    void PoseAt(double time, Vector3& position, Quaternion& rotation) const {
        const float a = phase + AngularSpeed() * static_cast<float>(time);
        position = centre + Vector3(LoopRadius * std::cos(a), height, LoopRadius * std::sin(a));
        // Forward (+Z) along the tangent of the counter-clockwise path.
        const Vector3 tangent(-std::sin(a), 0.0f, std::cos(a));
        rotation = ob::Quat::LookRotation(tangent, ob::Vec3::Up());
    }
    // Moves the frozen car as a replay does and sets its recorded motion.
    void Show(double time) {
        Vector3 position;
        Quaternion rotation;
        PoseAt(time, position, rotation);
        car->GetTransform()->SetPositionAndRotation(position, rotation);
        car->rigid->SetPosition(position);
        car->rigid->SetRotation(rotation);
        car->ReplayVelocity = rotation * Vector3(0.0f, 0.0f, LoopSpeed);
        // Counter-clockwise from above is a turn about -Y in this left-handed world.
        car->ReplayAngularVelocity = Vector3(0.0f, -AngularSpeed(), 0.0f);
    }
};

// Half width and half length (m) of a car's colliders, measured facing +Z.
Vector3 HalfSize(const Tavik_CarControllerV3& car) {
    ob::Bounds all;
    bool any = false;
    for (ob::Collider* c : car.GetGameObject()->GetComponentsInChildren<ob::Collider>()) {
        if (!VehicleReplayPrediction::Usable(c, car.rigid.Get())) {
            continue;
        }
        const ob::Bounds b = VehicleReplayPrediction::ShapeBounds(*c, *c->GetTransform());
        if (!any) {
            all = b;
            any = true;
        } else {
            all.Encapsulate(b);
        }
    }
    return all.extents;
}

} // namespace

int main() {
    ob::Engine engine;
    ob::app::InstallEngineModules(engine, nullptr);
    ob::app::RegisterGame(engine);
    ob::Time::SetFixedDeltaTime(Step);
    TestWorld world = TestWorld::Build();
    Tavik_SceneManager::Instance();

    std::vector<Loop> loops(Replayed);
    for (int i = 0; i < Replayed; ++i) {
        Loop& loop = loops[size_t(i)];
        loop.centre = world.asphaltStart + Vector3((static_cast<float>(i % 4) - 1.5f) * AreaSpacing, 0.0f,
                                                   40.0f + static_cast<float>(i / 4) * AreaSpacing);
        loop.phase = 0.7f * static_cast<float>(i);
        Vector3 position;
        Quaternion rotation;
        loop.height = SpawnLift;
        loop.PoseAt(0.0, position, rotation);
        loop.car = CarTemplates::Spawn(CarTemplates::BuiltInCars[i % 8], position, rotation);
        if (loop.car == nullptr) {
            fmt::print("{}\n", nlohmann::json{{"error", "a replayed car could not be spawned"}}.dump());
            return 1;
        }
    }
    // The widest and longest of the replayed cars set the band the loops sweep.
    for (int i = 0; i < 40; ++i) {
        engine.Tick(Step);
    }
    float bandHalf = 0.0f;
    for (Loop& loop : loops) {
        const Vector3 half = HalfSize(*loop.car);
        // A straight car on a 12 m circle: its corners reach out past the path by this much.
        bandHalf = std::max(bandHalf, std::max(half.x, std::hypot(LoopRadius + half.x, half.z) - LoopRadius));
        loop.height = loop.car->rigid->GetPosition().y;
        loop.car->rigid->SetIsKinematic(true);
        loop.car->ReplayDepth = 1;
        loop.prediction = std::make_unique<VehicleReplayPrediction>();
    }

    // Live cars parked tangent to the loops, alternately inside and outside, spread round each.
    std::vector<Tavik_CarControllerV3*> live;
    for (int j = 0; j < Live; ++j) {
        const Loop& loop = loops[size_t(j % Replayed)];
        const int round = j / Replayed;
        const bool inside = (j + round) % 2 == 0;
        const float a = 1.1f + 1.7f * static_cast<float>(round) + 0.4f * static_cast<float>(j % Replayed);
        const char* name = CarTemplates::BuiltInCars[(j + 3) % 8];
        // The parked car's own half width is not known before it exists: spawn, measure, place.
        Tavik_CarControllerV3* car =
            CarTemplates::Spawn(name, Vector3(0.0f, -50.0f - 10.0f * j, 0.0f), ob::Quat::Identity());
        if (car == nullptr) {
            fmt::print("{}\n", nlohmann::json{{"error", "a live car could not be spawned"}}.dump());
            return 1;
        }
        car->rigid->SetIsKinematic(true);
        const Vector3 half = HalfSize(*car);
        const float outward = bandHalf + Clearance + half.x + (inside ? std::hypot(half.z, 0.0f) * 0.25f : 0.0f);
        const float r = inside ? LoopRadius - outward : LoopRadius + outward;
        const Vector3 position = loop.centre + Vector3(r * std::cos(a), SpawnLift, r * std::sin(a));
        const Quaternion rotation = ob::Quat::LookRotation(Vector3(-std::sin(a), 0.0f, std::cos(a)), ob::Vec3::Up());
        car->GetTransform()->SetPositionAndRotation(position, rotation);
        car->rigid->SetPosition(position);
        car->rigid->SetRotation(rotation);
        car->rigid->SetIsKinematic(false);
        live.push_back(car);
    }
    for (int i = 0; i < 60; ++i) {
        for (Loop& loop : loops) {
            loop.Show(0.0);
        }
        engine.Tick(Step);
    }
    for (Loop& loop : loops) {
        loop.prediction->Reset(loop.car);
    }

    std::vector<double> costs;
    costs.reserve(Steps);
    int64_t queries = 0;
    int64_t pairs = 0;
    int64_t exactPairs = 0;
    int64_t nearPairs = 0;
    long allocations = 0;
    int hits = 0;
    double time = 0.0;
    for (int step = 0; step < Steps; ++step) {
        for (Loop& loop : loops) {
            loop.Show(time);
        }
        engine.Tick(Step);
        const int64_t queriesBefore =
            std::accumulate(loops.begin(), loops.end(), int64_t{0},
                            [](int64_t sum, const Loop& l) { return sum + l.prediction->PenetrationQueries(); });
        auto lookAhead = [&] {
            for (Loop& loop : loops) {
                Vector3 destination;
                Quaternion rotation;
                loop.PoseAt(time + Step, destination, rotation);
                loop.prediction->BeginPass();
                for (const ob::Ref<Tavik_CarControllerV3>& ref : Tavik_CarControllerV3::ActiveVehicles()) {
                    Tavik_CarControllerV3* other = ref.Get();
                    if (other == nullptr || other == loop.car) {
                        continue;
                    }
                    ++pairs;
                    ob::Collider* hit = nullptr;
                    float fraction = 0.0f;
                    const int64_t asked = loop.prediction->PenetrationQueries();
                    if (loop.prediction->Predict(other, destination, rotation, Step, hit, fraction)) {
                        ++hits;
                    }
                    if (loop.prediction->PenetrationQueries() > asked) {
                        ++exactPairs;
                    }
                }
                loop.prediction->EndPass();
            }
        };
        const auto from = std::chrono::steady_clock::now();
        if (step < WarmSteps) {
            lookAhead();
        } else {
            allocations += ob::test::CountAllocations(lookAhead);
        }
        costs.push_back(Milliseconds(from, std::chrono::steady_clock::now()));
        // Outside the timing: the pairs the distance check lets through (live cars parked, so their
        // travel is about zero).
        for (const Loop& loop : loops) {
            for (const ob::Ref<Tavik_CarControllerV3>& ref : Tavik_CarControllerV3::ActiveVehicles()) {
                const VehicleReplayPrediction::Target* target =
                    ref.Get() != loop.car ? loop.prediction->FindTarget(ref.Get()) : nullptr;
                if (target != nullptr &&
                    ob::Vec3::Distance(loop.car->rigid->GetPosition(), ref->rigid->GetPosition()) <=
                        loop.prediction->OwnRadius() + target->Radius + LoopSpeed * Step) {
                    ++nearPairs;
                }
            }
        }
        queries +=
            std::accumulate(loops.begin(), loops.end(), int64_t{0},
                            [](int64_t sum, const Loop& l) { return sum + l.prediction->PenetrationQueries(); }) -
            queriesBefore;
        time += Step;
    }

    // The collider lists the look-ahead walks: all under a car, and those it can test.
    double colliders = 0.0;
    double usable = 0.0;
    for (const Loop& loop : loops) {
        for (ob::Collider* c : loop.car->GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
            colliders += 1.0;
            usable += VehicleReplayPrediction::Usable(c, loop.car->rigid.Get()) ? 1.0 : 0.0;
        }
    }
    const std::vector<double> warm(costs.begin() + WarmSteps, costs.end());
    const double mean = std::accumulate(warm.begin(), warm.end(), 0.0) / double(warm.size());
    nlohmann::json result = {
        {"bench", "replay_lookahead"},
        {"replayedCars", Replayed},
        {"liveCars", Live},
        {"steps", Steps},
        {"lookaheadMsPerStepMean", mean},
        {"lookaheadMsPerStepP99", Percentile(warm, 0.99)},
        {"lookaheadMsPerStepMax", *std::max_element(warm.begin(), warm.end())},
        {"shareOfStep", mean / (Step * 1000.0)},
        {"pairsPerStep", double(pairs) / Steps},
        {"pairsPassingDistanceCheckPerStep", double(nearPairs) / Steps},
        {"ownRadiusMetres", loops[0].prediction->OwnRadius()},
        {"collidersPerReplayedCar", colliders / Replayed},
        {"usableCollidersPerReplayedCar", usable / Replayed},
        {"pairsReachingExactTestPerStep", double(exactPairs) / Steps},
        {"penetrationQueriesPerStep", double(queries) / Steps},
        {"allocationsWarm", allocations},
        {"predictedHits", hits},
        {"goal", {{"lookaheadMsPerStepMean", fmt::format("< {}", GoalMs)}, {"allocationsWarm", 0}}},
        {"goalMet", mean < GoalMs && allocations == 0},
    };
    for (Loop& loop : loops) {
        loop.car->ReplayDepth = 0;
    }
    Tavik_ReplayData::ResetRetention();
    ob::Layers::Reset();
    fmt::print("{}\n", result.dump());
    return 0;
}
