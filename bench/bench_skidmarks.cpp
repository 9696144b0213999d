// Skidmarks of 8 cars × 4 wheels skidding together: every physics step each wheel adds a section
// through the scene's manager (strips that continue, turn, and now and then start anew after a jump
// or on another ground, with the 1024-section rings wrapping every 32 steps), then one frame's
// upload of every layer and the backend taking its ranges. Reports the cost per step and per
// upload and the heap allocations after warm-up.
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/render/Mesh.h"
#include "support/AllocationCounter.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Skidmarks.h"
#include "vehicle/Tavik_SkidmarksManager.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int Cars = 8;
constexpr int WheelsPerCar = 4;
constexpr int Wheels = Cars * WheelsPerCar;
// Serves both as the engine tick and as the time each wheel travels per Advance call, so a wheel
// at 15 m/s moves 0.225 m between sections.
constexpr float Step = 0.015f;
// Long enough to include steps 150 to 299, when some wheels switch to ground 2, so both grounds
// have been written to before allocations are counted.
constexpr int WarmSteps = 400;
constexpr int MeasuredSteps = 4000;
constexpr double GoalMicros = 100.0;

// One wheel's simulated motion plus the arguments it hands to AddSkidMark. The car and wheel
// pointers are not owned here.
struct SkiddingWheel {
    ob::Vector3 position{0.0f};
    float heading = 0.0f; // radians about +Y
    float speed = 15.0f;  // m/s
    float turnRate = 0.0f;
    // What AddSkidMark returned for this wheel in the previous step, handed back in the next one;
    // -1 while the wheel has no section yet.
    int last = -1;
    int ground = 0;
    Tavik_CarControllerV3* car = nullptr;
    Tavik_WheelCollider* wheel = nullptr;
};

// Every wheel's next section: curves that change now and then, a jump every so often (a new strip)
// and, for a few wheels, a change of ground.
void Advance(std::vector<SkiddingWheel>& wheels, Tavik_SkidmarksManager& manager, int step) {
    const ob::Vector3 up(0.0f, 1.0f, 0.0f);
    for (size_t i = 0; i < wheels.size(); ++i) {
        SkiddingWheel& w = wheels[i];
        // The offset of 7 per wheel staggers the changes: wheel 0 picks a new turn rate at step 0,
        // wheel 1 at step 90, since 90 + 7 = 97. The rate stays within 2.5 rad/s either way.
        if ((step + static_cast<int>(i) * 7) % 97 == 0) {
            w.turnRate = std::sin(static_cast<float>(step + static_cast<int>(i))) * 2.5f;
        }
        // The jump is more than ten times the longest normal move (19 m/s for 0.015 s is 0.285 m).
        // The last index is kept, so the manager receives a previous section about 3 m away and
        // has to deal with the gap itself.
        if ((step + static_cast<int>(i) * 13) % 211 == 0) {
            w.position += ob::Vector3(3.0f, 0.0f, 0.0f);
        }
        // Picks wheels 0, 8, 16 and 24, the first wheel of every second car, and alternates in
        // blocks of 150 steps: ground 0 until step 149, ground 2 from 150 to 299, then back.
        if (i % 8 == 0 && (step / 150) % 2 == 1) {
            w.ground = 2;
        } else {
            w.ground = 0;
        }
        w.heading += w.turnRate * Step;
        // Heading 0 points along +Z and the direction has unit length, so the distance moved
        // depends only on speed and step.
        w.position += ob::Vector3(std::sin(w.heading), 0.0f, std::cos(w.heading)) * (w.speed * Step);
        // Swings between 0 and 1, with the wheel index as a phase shift so that the wheels do not
        // all fade together.
        const float intensity = 0.5f + 0.5f * std::sin(static_cast<float>(step) * 0.05f + static_cast<float>(i));
        w.last = manager.AddSkidMark(w.position, up, intensity, w.last, w.ground, 0.275f, w.car, w.wheel);
    }
}

// Refreshes each layer's mesh, then takes its pending upload ranges as the backend would; the
// order matters because the plan has to describe the mesh just updated. Empty layer references are
// skipped. The caller's plan is passed to every layer in turn and its contents are not read here.
void Upload(Tavik_SkidmarksManager& manager, ob::MeshUploadPlan& plan) {
    for (const ob::Ref<Tavik_Skidmarks>& layer : manager.skidmarks) {
        if (Tavik_Skidmarks* l = layer.Get()) {
            l->UploadMesh();
            l->mesh->TakeUploadPlan(plan);
        }
    }
}

} // namespace

int main() {
    ob::Engine engine;
    RegisterTavikGroundMaterials();
    Tavik_SkidmarksManager* manager = Tavik_SkidmarksManager::Instance();
    engine.Tick(Step);

    std::vector<SkiddingWheel> wheels(Wheels);
    for (int c = 0; c < Cars; ++c) {
        ob::GameObject* carObject = ob::GameObject::Create(fmt::format("Car {}", c));
        // The cars and wheels only supply the pointers passed to AddSkidMark. The engine is not
        // ticked after this setup, so the measured loops run nothing but Advance and Upload.
        carObject->SetActive(false);
        auto* car = carObject->AddComponent<Tavik_CarControllerV3>();
        for (int k = 0; k < WheelsPerCar; ++k) {
            ob::GameObject* wheelObject = ob::GameObject::Create(fmt::format("Wheel {}", k), carObject->GetTransform());
            SkiddingWheel& w = wheels[static_cast<size_t>(c * WheelsPerCar + k)];
            w.car = car;
            w.wheel = wheelObject->AddComponent<Tavik_WheelCollider>();
            // Wheels sit 1.6 m apart across and 2.6 m apart along the car, with cars 6 m apart:
            // car 1, wheel 3 starts at x = 7.6, z = 2.6.
            w.position = ob::Vector3(static_cast<float>(c) * 6.0f + (k % 2) * 1.6f, 0.0f, (k / 2) * 2.6f);
            w.heading = 0.3f * static_cast<float>(c);
            w.speed = 12.0f + static_cast<float>(c);
        }
    }

    ob::MeshUploadPlan plan;
    // Shared by both loops, so the measured part carries on at step 400 and the pattern of turns,
    // jumps and ground changes does not restart.
    int step = 0;
    for (; step < WarmSteps; ++step) {
        Advance(wheels, *manager, step);
        Upload(*manager, plan);
    }

    std::vector<double> stepMicros, uploadMicros;
    stepMicros.reserve(MeasuredSteps);
    uploadMicros.reserve(MeasuredSteps);
    long allocations = 0;
    for (int i = 0; i < MeasuredSteps; ++i, ++step) {
        const auto begin = std::chrono::steady_clock::now();
        // Advance and Upload are counted and timed separately, but their allocations go into one
        // total. The timestamps enclose the counting wrapper as well.
        allocations += ob::test::CountAllocations([&] { Advance(wheels, *manager, step); });
        const auto added = std::chrono::steady_clock::now();
        allocations += ob::test::CountAllocations([&] { Upload(*manager, plan); });
        const auto uploaded = std::chrono::steady_clock::now();
        stepMicros.push_back(std::chrono::duration<double, std::micro>(added - begin).count());
        uploadMicros.push_back(std::chrono::duration<double, std::micro>(uploaded - added).count());
    }
    // Takes its samples by value because nth_element reorders them. With 4000 samples it returns
    // the one at sorted index 2000, the upper of the two middle ones; the list must not be empty.
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    auto percentile = [](std::vector<double> v, double p) {
        // Rounds down to an existing sample instead of interpolating: 0.99 of 3999 gives index
        // 3959.
        const auto at = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
        std::nth_element(v.begin(), v.begin() + static_cast<long>(at), v.end());
        return v[at];
    };
    const double addMedian = median(stepMicros);
    const double uploadMedian = median(uploadMicros);
    const double add99 = percentile(stepMicros, 0.99);
    const double upload99 = percentile(uploadMicros, 0.99);
    const Tavik_Skidmarks* asphalt = manager->skidmarks[0].Get();

    fmt::print("{} wheels, {} steps measured; asphalt ring {} of {} sections, {} quads drawn\n", Wheels, MeasuredSteps,
               std::min(asphalt->numMarks, asphalt->maxMarks), asphalt->maxMarks, asphalt->visibleCount);
    fmt::print("add, per physics step: {:.1f} us median, {:.1f} us 99th percentile\n", addMedian, add99);
    fmt::print("upload, per frame: {:.1f} us median, {:.1f} us 99th percentile\n", uploadMedian, upload99);
    fmt::print("allocations after warm-up: {}\n", allocations);
    // The sum of two separate medians, not the median of each step's total; this is the figure the
    // goal is checked against.
    const double perStep = addMedian + uploadMedian;
    nlohmann::json result = {
        {"bench", "skidmarks"},
        {"wheels", Wheels},
        {"steps", MeasuredSteps},
        {"asphaltQuads", asphalt->visibleCount},
        {"addMicrosPerStep", addMedian},
        {"addMicrosPerStep99", add99},
        {"uploadMicrosPerFrame", uploadMedian},
        {"uploadMicrosPerFrame99", upload99},
        {"stepWithUploadMicros", perStep},
        {"allocationsAfterWarmUp", allocations},
        {"goal", {{"stepWithUploadMicros", "< 100"}, {"allocationsAfterWarmUp", "0"}}},
        {"goalMet", perStep < GoalMicros && allocations == 0},
    };
    fmt::print("{}\n", result.dump());
    return 0;
}
