// Standing dummy cost: ten of the game's crash-test dummies standing on the test world's asphalt, timed
// per physics step (real Bullet), against the same world without them. Three figures: the bare world,
// the dummies at rest (their bodies asleep; the fall checks and the support probe every 0.1 s still
// run), and the dummies kept awake, so that their standing bodies are simulated and the balance step
// runs every physics step. Then the crowded case: four catalogue Sedans on the strip, each with four
// movable occupants (seated through the occupant panel, front pair belted), and the ten dummies, against
// the four cars without anyone in them.
#include "core/GameState.h"
#include "damage/Tavik_CarDamage.h"
#include "occupants/CarRagdollController.h"
#include "occupants/DummySetup.h"
#include "occupants/ManController.h"
#include "occupants/OccupantTemplates.h"
#include "occupants/OccupantsSetup.h"
#include "occupants/SeatScript.h"
#include "occupants/VechileDataRagDoll.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "support/VehicleTestReset.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using ob::Vector3;

constexpr int Dummies = 10;
constexpr int Cars = 4;
constexpr int SeatsPerCar = 4;
constexpr int SettleSteps = 200;
constexpr int TimedSteps = 1000;
constexpr double Step = 0.015;

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct StepFigures {
    double medianMs = 0.0;
    int standing = 0;
    int seated = 0;
};

// `dummies` dummies 2 m apart across the asphalt; `keepAwake` wakes them before every step. `cars`
// Sedans stand 4 m apart beyond them, each with `occupants` movable occupants.
StepFigures Measure(int dummies, bool keepAwake, int cars = 0, int occupants = 0) {
    ob::Engine engine;
    ResetVehicleState();
    ManController::ResetControllers();
    SeatScript::ResetSeats();
    GameState::SetScene({});
    TestWorld world = TestWorld::Build();
    RegisterDamageComponents();
    RegisterOccupantComponents();
    CarRagdollController* panel = nullptr;
    if (occupants > 0) {
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Gameplay", {1920.0f, 1080.0f});
        panel = CarRagdollController::BuildPanel(*canvas->GetTransform());
        engine.Tick(Step); // the panel starts static; the switch to movable comes after
        panel->ToggleStatic(true);
    }
    std::vector<VechileDataRagDoll*> carried;
    for (int i = 0; i < cars; ++i) {
        const Vector3 at = world.asphaltStart + Vector3(4.0f * static_cast<float>(i) - 6.0f, 0.7f, 25.0f);
        Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", at);
        if (car == nullptr || car->GetGameObject()->GetComponent<VechileDataRagDoll>() == nullptr) {
            fmt::print(stderr, "no Sedan with seats\n");
            std::exit(1);
        }
        carried.push_back(car->GetGameObject()->GetComponent<VechileDataRagDoll>());
    }
    for (int i = 0; i < SettleSteps / 4; ++i) {
        engine.Tick(Step);
    }
    for (VechileDataRagDoll* seats : panel != nullptr ? carried : std::vector<VechileDataRagDoll*>{}) {
        std::vector<VechileDataRagDoll::RagdollInfo> records;
        for (int seat = 1; seat <= occupants; ++seat) {
            records.push_back({seat, seat <= 2});
        }
        panel->SilentSpawn(records, seats);
    }
    std::shared_ptr<ob::Prefab> prefab = ob::Resources::Load<ob::Prefab>(ob::OccupantTemplates::CrashTestDummyPath);
    ManController* spawner = prefab != nullptr ? prefab->Root()->GetComponent<ManController>() : nullptr;
    if (spawner == nullptr) {
        fmt::print(stderr, "no crash-test dummy template with its controller\n");
        std::exit(1);
    }
    std::vector<ManController*> placed;
    for (int i = 0; i < dummies; ++i) {
        Vector3 position(0.0f);
        ob::Quaternion rotation = ob::Quat::Identity();
        const Vector3 at = world.asphaltStart + Vector3(2.0f * static_cast<float>(i) - 9.0f, 0.0f, 10.0f);
        spawner->GetSurfaceSpawnPose(at, ob::Vec3::Up(), ob::Vec3::Back(), position, rotation);
        placed.push_back(ob::Instantiate(prefab->Root(), position, rotation)->GetComponent<ManController>());
    }
    for (int i = 0; i < SettleSteps; ++i) {
        engine.Tick(Step);
    }
    std::vector<double> steps;
    for (int i = 0; i < TimedSteps; ++i) {
        if (keepAwake) {
            for (ManController* man : placed) {
                man->StandingBody()->WakeUp();
            }
        }
        const auto begin = std::chrono::steady_clock::now();
        engine.Tick(Step);
        steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    StepFigures figures;
    figures.medianMs = Median(steps);
    for (const ManController* man : placed) {
        figures.standing += man->IsStanding() ? 1 : 0;
    }
    for (const VechileDataRagDoll* seats : carried) {
        figures.seated += static_cast<int>(seats->GetRagdollList().size());
    }
    return figures;
}

} // namespace

int main() {
    const StepFigures bare = Measure(0, false);
    const StepFigures resting = Measure(Dummies, false);
    const StepFigures awake = Measure(Dummies, true);
    fmt::print("test world alone: {:.4f} ms a step\n", bare.medianMs);
    fmt::print("{} standing dummies at rest: {:.4f} ms a step ({:.4f} ms over the bare world), {} still standing\n",
               Dummies, resting.medianMs, resting.medianMs - bare.medianMs, resting.standing);
    fmt::print("{} standing dummies kept awake: {:.4f} ms a step ({:.4f} ms over the bare world), {} still standing\n",
               Dummies, awake.medianMs, awake.medianMs - bare.medianMs, awake.standing);
    const StepFigures carsAlone = Measure(0, false, Cars, 0);
    const StepFigures crowded = Measure(Dummies, false, Cars, SeatsPerCar);
    fmt::print("{} cars alone: {:.4f} ms a step\n", Cars, carsAlone.medianMs);
    fmt::print("{} cars with {} movable occupants each and {} standing dummies: {:.4f} ms a step ({:.4f} ms over the "
               "cars alone), {} seated, {} still standing\n",
               Cars, SeatsPerCar, Dummies, crowded.medianMs, crowded.medianMs - carsAlone.medianMs, crowded.seated,
               crowded.standing);
    const nlohmann::json result = {
        {"bench", "occupants"},
        {"dummies", Dummies},
        {"bareWorldStepMs", bare.medianMs},
        {"restingDummiesStepMs", resting.medianMs},
        {"awakeDummiesStepMs", awake.medianMs},
        {"restingStanding", resting.standing},
        {"awakeStanding", awake.standing},
        {"carsAloneStepMs", carsAlone.medianMs},
        {"crowdedStepMs", crowded.medianMs},
        {"crowdedSeated", crowded.seated},
        {"crowdedStanding", crowded.standing},
    };
    fmt::print("{}\n", result.dump());
    return 0;
}
