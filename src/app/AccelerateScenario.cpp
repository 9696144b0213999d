#include "app/AccelerateScenario.h"

#include "app/Scenarios.h"
#include "core/PhysicsTransformSync.h"
#include "platform/core/Engine.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <stdexcept>
#include <vector>

namespace ob::app {

namespace {

constexpr double FrameSeconds = 1.0 / 60.0;
constexpr const char* CarName = "Sedan";

// The driver's feet on the keyboard, as a player drives: the up arrow is the throttle, the down
// arrow the brake (each reaches full travel a third of a second after it goes down).
void Pedals(bool throttle, bool brake) {
    Input::InjectKey(KeyCode::UpArrow, throttle);
    Input::InjectKey(KeyCode::DownArrow, brake);
}

nlohmann::json RunAccelerate(ScenarioContext& context) {
    Engine& engine = context.engine;
    TestWorld world = TestWorld::Build();
    if (std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance()) {
        settings->controllerType = Tavik_Settings::ControllerType::Keyboard;
    }
    Tavik_CarControllerV3* car = CarTemplates::Spawn(CarName, world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
    if (car == nullptr || !car->TemplateValid()) {
        throw std::runtime_error("the car template could not be spawned");
    }
    Pedals(false, false);
    // Settle on the springs with the engine off, then the driver turns the key.
    car->KillEngine();
    for (double t = 0.0; t < 1.0; t += FrameSeconds) {
        engine.Tick(FrameSeconds);
    }
    car->StartEngine();
    double waited = 0.0;
    while (!car->engineRunning) {
        if (waited > 5.0) {
            throw std::runtime_error("the engine did not start");
        }
        engine.Tick(FrameSeconds);
        waited += FrameSeconds;
    }

    Pedals(true, false);
    std::vector<int> gears{car->currentGear + 1};
    double t0to100 = -1.0;
    float topSpeed = 0.0f;
    for (double t = 0.0; t < 60.0; t += FrameSeconds) {
        engine.Tick(FrameSeconds);
        if (car->direction == 1 && car->currentGear + 1 != gears.back()) {
            gears.push_back(car->currentGear + 1);
        }
        if (t0to100 < 0.0 && car->speed >= 100.0f) {
            t0to100 = t + FrameSeconds;
        }
        topSpeed = std::max(topSpeed, car->speed);
    }

    // Off the throttle and onto the brake: the distance counts from the moment 100 km/h is passed.
    Pedals(false, true);
    double distance = -1.0;
    Vector3 at100{0.0f};
    bool passed100 = false;
    for (double t = 0.0; t < 60.0 && car->speed > 0.5f; t += FrameSeconds) {
        engine.Tick(FrameSeconds);
        if (!passed100 && car->speed <= 100.0f) {
            passed100 = true;
            // The body's own pose: the transform shows a pose smoothed between steps.
            at100 = car->rigid->GetPosition();
        }
    }
    if (passed100) {
        distance = Vec3::Magnitude(car->rigid->GetPosition() - at100);
    }
    Pedals(false, false);

    // Onto its roof, standing still, and wait for the automatic reset.
    Transform* t = car->GetTransform();
    PhysicsTransformSync::SetHierarchyPose(*t, t->GetPosition() + Vector3(0.0f, 1.5f, 0.0f),
                                           t->GetRotation() * Quat::Euler(0.0f, 0.0f, 180.0f));
    car->rigid->SetVelocity(Vector3(0.0f));
    car->rigid->SetAngularVelocity(Vector3(0.0f));
    bool reset = false;
    for (double s = 0.0; s < 8.0 && !reset; s += FrameSeconds) {
        engine.Tick(FrameSeconds);
        reset = s > 2.0 && Vec3::Dot(t->Up(), Vec3::Up()) > 0.95f;
    }

    return nlohmann::json{
        {"scenario", "accelerate"},  {"car", CarName},
        {"t_0_100_s", t0to100},      {"gears_used", gears},
        {"top_speed_kmh", topSpeed}, {"stop_distance_100_m", distance},
        {"reset_after_roll", reset},
    };
}

} // namespace

void RegisterAccelerateScenario() { Scenarios::Register("accelerate", &RunAccelerate); }

} // namespace ob::app
