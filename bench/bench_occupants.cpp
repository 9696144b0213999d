// Standing dummy cost: ten dummies standing on the test world's asphalt, timed per physics step
// (real Bullet), against the same world without them. Three figures: the bare world, the dummies at
// rest (bodies asleep: the fall checks and the support probe every 0.1 s still run), and the dummies
// kept awake, so that each balances every step as one that was just bumped does.
#include "occupants/DummyFixture.h"
#include "occupants/ManController.h"

#include "platform/core/Engine.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "support/VehicleTestReset.h"
#include "vehicle/TestWorld.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using ob::Vector3;

constexpr int Dummies = 10;
constexpr int SettleSteps = 200;
constexpr int TimedSteps = 1000;

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct StepFigures {
    double medianMs = 0.0;
    int standing = 0;
};

// `dummies` dummies 2 m apart across the asphalt; `keepAwake` wakes them before every step.
StepFigures Measure(int dummies, bool keepAwake) {
    ob::Engine engine;
    ResetVehicleState();
    ManController::ResetControllers();
    TestWorld world = TestWorld::Build();
    std::vector<occupants_test::Dummy> placed;
    for (int i = 0; i < dummies; ++i) {
        occupants_test::Dummy d = occupants_test::BuildDummy(
            Vector3(0.0f), [](occupants_test::Dummy&) {}, false);
        Vector3 position(0.0f);
        ob::Quaternion rotation = ob::Quat::Identity();
        const Vector3 at = world.asphaltStart + Vector3(2.0f * static_cast<float>(i) - 9.0f, 0.0f, 10.0f);
        d.man->GetSurfaceSpawnPose(at, ob::Vec3::Up(), ob::Vec3::Back(), position, rotation);
        d.root->GetTransform()->SetPositionAndRotation(position, rotation);
        d.root->SetActive(true);
        placed.push_back(d);
    }
    for (int i = 0; i < SettleSteps; ++i) {
        engine.Tick(occupants_test::Step);
    }
    std::vector<double> steps;
    for (int i = 0; i < TimedSteps; ++i) {
        if (keepAwake) {
            for (const occupants_test::Dummy& d : placed) {
                d.standing->WakeUp();
            }
        }
        const auto begin = std::chrono::steady_clock::now();
        engine.Tick(occupants_test::Step);
        steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    StepFigures figures;
    figures.medianMs = Median(steps);
    for (const occupants_test::Dummy& d : placed) {
        figures.standing += d.man->IsStanding() ? 1 : 0;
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
    const nlohmann::json result = {
        {"bench", "occupants"},
        {"dummies", Dummies},
        {"bareWorldStepMs", bare.medianMs},
        {"restingDummiesStepMs", resting.medianMs},
        {"awakeDummiesStepMs", awake.medianMs},
        {"restingStanding", resting.standing},
        {"awakeStanding", awake.standing},
    };
    fmt::print("{}\n", result.dump());
    return 0;
}
