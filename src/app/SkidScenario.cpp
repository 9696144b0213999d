/*
 * Drives one car through a handbrake turn on asphalt and a burnout on sand, then reports the
 * skidmarks, smoke and dust it left. RunSkid runs the phases in order on the same car and world;
 * each sets its inputs and ticks through Frame, which also keeps the particle peaks. The asphalt
 * marks are counted before the car is moved to the sand, and the per-ground figures are read at
 * the end from the manager that the wheels created.
 */
#include "app/SkidScenario.h"

#include "app/Scenarios.h"
#include "core/PhysicsTransformSync.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_Skidmarks.h"
#include "vehicle/Tavik_SkidmarksManager.h"
#include "vehicle/Tavik_WheelParticles.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/GroundEffects.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ob::app {

namespace {

constexpr double FrameSeconds = 1.0 / 60.0;
constexpr const char* CarName = "SportsCoupe";
constexpr float TurnSpeedKmh = 60.0f;
constexpr double LongestRunUpSeconds = 20.0;
constexpr double TurnSeconds = 2.5;
constexpr double BurnoutSeconds = 4.0;
// A light brake against full throttle: the car creeps on while its driven wheels spin, fast enough
// (over 1 m/s) to leave ruts.
constexpr float BurnoutBrake = 0.1f;
// Ground indexes of the table the scenario reads.
constexpr int Asphalt = 0;
constexpr int Sand = 2;

// The highest number of live particles seen in any one frame. The peaks run through the whole
// scenario and are not reset between phases.
struct Peaks {
    int smoke = 0;
    int dust = 0;
};

// Sets all four keys at once, so whatever a call passes as false is released. The keys then hold
// until the next call.
void Keys(bool throttle, bool brake, bool left, bool handbrake) {
    Input::InjectKey(KeyCode::UpArrow, throttle);
    Input::InjectKey(KeyCode::DownArrow, brake);
    Input::InjectKey(KeyCode::LeftArrow, left);
    Input::InjectKey(KeyCode::Space, handbrake);
}

void Frame(Engine& engine, Tavik_CarControllerV3& car, Peaks& peaks) {
    engine.Tick(FrameSeconds);
    // Looked up at each frame, as the scene may have no particles object yet; the peaks then stay
    // as they are.
    if (Tavik_WheelParticles* particles = Tavik_WheelParticles::GetForScene(car.GetGameObject()->GetScene())) {
        peaks.smoke = std::max(peaks.smoke, GroundEffects::LiveSmokeParticles(*particles));
        peaks.dust = std::max(peaks.dust, GroundEffects::LiveDustParticles(*particles));
    }
}

// Degrees on the ground plane, from -180 to 180: 0 along +z and 90 along +x. The jump at 180 is
// why the turn is summed from small changes.
float Heading(const Tavik_CarControllerV3& car) {
    const Vector3 forward = car.GetTransform()->Forward();
    return std::atan2(forward.x, forward.z) * 57.29578f;
}

// A ground beyond the list or without a layer counts as 0 quads, so callers need no check of their
// own.
int Quads(const Tavik_SkidmarksManager& manager, int ground) {
    const Tavik_Skidmarks* layer = ground < static_cast<int>(manager.skidmarks.size())
                                       ? manager.skidmarks[static_cast<size_t>(ground)].Get()
                                       : nullptr;
    return layer != nullptr ? layer->visibleCount : 0;
}

nlohmann::json RunSkid(ScenarioContext& context) {
    Engine& engine = context.engine;
    TestWorld world = TestWorld::Build();
    if (std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance()) {
        settings->controllerType = Tavik_Settings::ControllerType::Keyboard;
    }
    Tavik_CarControllerV3* car = CarTemplates::Spawn(CarName, world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
    if (car == nullptr || !car->TemplateValid()) {
        throw std::runtime_error("the car template could not be spawned");
    }
    Peaks peaks;
    Keys(false, false, false, false);
    for (double t = 0.0; t < 1.0; t += FrameSeconds) {
        Frame(engine, *car, peaks);
    }
    // Searched for only after the car has had a second to settle, because the wheels create the
    // manager.
    Tavik_SkidmarksManager* manager = FindObjectOfType<Tavik_SkidmarksManager>();
    if (manager == nullptr) {
        throw std::runtime_error("the car's wheels made no skidmark manager");
    }

    // Up to speed in a straight line, then off the throttle, full lock and the handbrake.
    Keys(true, false, false, false);
    double runUp = 0.0;
    while (car->speed < TurnSpeedKmh) {
        // Counts game time, so a car that cannot reach the speed ends the run with an error
        // instead of looping forever.
        if (runUp > LongestRunUpSeconds) {
            throw std::runtime_error("the car did not reach " + std::to_string(TurnSpeedKmh) + " km/h");
        }
        Frame(engine, *car, peaks);
        runUp += FrameSeconds;
    }
    const float turnSpeed = car->speed;
    const float headingBefore = Heading(*car);
    Keys(false, false, true, true);
    float turned = 0.0f;
    float lastHeading = headingBefore;
    for (double t = 0.0; t < TurnSeconds; t += FrameSeconds) {
        Frame(engine, *car, peaks);
        float heading = Heading(*car);
        float change = heading - lastHeading;
        // Takes out the jump between 180 and -180: going from 179 to -179 gives -358, which rounds
        // to -1 turn and becomes 2. It holds while the car turns less than 180 degrees per frame,
        // and lets the sum pass a full turn.
        change -= 360.0f * std::round(change / 360.0f);
        turned += change;
        lastHeading = heading;
    }
    Keys(false, true, false, true);
    // Brakes until the car is almost still, for at most 3 s. The marks of this stop are part of
    // the asphalt count taken below.
    for (double t = 0.0; t < 3.0 && car->speed > 1.0f; t += FrameSeconds) {
        Frame(engine, *car, peaks);
    }
    Keys(false, false, false, false);
    const int asphaltQuads = Quads(*manager, Asphalt);
    const int smokePeak = peaks.smoke;

    // Onto the sand, standing, and a rolling burnout: full throttle spins the driven rear wheels while
    // the brake holds the car back. The pedal is held part way, which the keyboard cannot do, so the
    // driver's inputs are scripted.
    Transform* body = car->GetTransform();
    PhysicsTransformSync::SetHierarchyPose(*body, world.sandStart + Vector3(0.0f, 0.7f, 0.0f), Quat::Identity());
    // Moving the car does not take away its motion, so both velocities are cleared to let it
    // arrive standing.
    car->rigid->SetVelocity(Vector3(0.0f));
    car->rigid->SetAngularVelocity(Vector3(0.0f));
    // Gives the car a second to drop from 0.7 m onto its wheels before the burnout begins.
    for (double t = 0.0; t < 1.0; t += FrameSeconds) {
        Frame(engine, *car, peaks);
    }
    Tavik_Inputs burnout;
    burnout.throttleInput = 1.0f;
    burnout.brakeInput = BurnoutBrake;
    Tavik_InputManager::ScriptInputs(burnout);
    for (double t = 0.0; t < BurnoutSeconds; t += FrameSeconds) {
        Frame(engine, *car, peaks);
    }
    // The scripted inputs stay in force until this call ends them. The car then has half a second
    // without any input, during which the peaks are still kept.
    Tavik_InputManager::ScriptInputs(std::nullopt);
    Keys(false, false, false, false);
    for (double t = 0.0; t < 0.5; t += FrameSeconds) {
        Frame(engine, *car, peaks);
    }

    const auto& grounds = Tavik_GroundMaterials::instance()->frictions;
    nlohmann::json layers = nlohmann::json::array();
    nlohmann::json byGround = nlohmann::json::object();
    // The manager's layers and the ground table share their index, and the loop stops at the
    // shorter of the two. Should two grounds have the same material name, the later count replaces
    // the earlier one in the object.
    for (size_t i = 0; i < manager->skidmarks.size() && i < grounds.size(); ++i) {
        const Tavik_Skidmarks* layer = manager->skidmarks[i].Get();
        const std::string name = Tavik_GroundMaterials::MaterialName(grounds[i].groundMaterial);
        const int quads = layer != nullptr ? layer->visibleCount : 0;
        byGround[name] = quads;
        // A layer is listed by the marks it was given and not by its visible quads, so a ground
        // can be listed with a count of 0.
        if (layer != nullptr && layer->numMarks > 0) {
            layers.push_back(name);
        }
    }
    return nlohmann::json{
        {"scenario", "skid"},
        {"car", CarName},
        {"handbrake_turn_kmh", std::round(static_cast<double>(turnSpeed) * 10.0) / 10.0},
        {"heading_change_deg", std::round(turned)},
        {"skidmark_quads", asphaltQuads},
        {"sand_skidmark_quads", Quads(*manager, Sand)},
        {"skidmark_quads_by_ground", byGround},
        {"skidmark_layers", layers},
        {"smoke_particles_peak", std::max(smokePeak, peaks.smoke)},
        {"dust_particles_peak", peaks.dust},
    };
}

} // namespace

void RegisterSkidScenario() { Scenarios::Register("skid", &RunSkid); }

} // namespace ob::app
