// Thirty catalogue cars with everything they carry besides the drivetrain (lamps, lamp glass,
// exhausts, mirrors, calipers, suspension arms, instrument panels) and their sound sources, driving
// a cycle of throttle, lift and brake with the low beam and hazards on: the frame cost of the
// accessories' updates and of the audio system's update, in the real frame of a 60 Hz game. The goal
// is under 1 ms for both together.
#include "app/GameSetup.h"
#include "core/ParticleWorldCollision.h"
#include "core/WebRequestModule.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/input/InputSystem.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/RenderSystem.h"
#include "platform/ui/UISystem.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/dashboard/Tavik_DashboardObjects.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/lights/Tavik_Caliper.h"
#include "vehicle/lights/Tavik_Exhaust.h"
#include "vehicle/lights/Tavik_Light.h"
#include "vehicle/lights/Tavik_LightEmission.h"
#include "vehicle/lights/Tavik_Mirror.h"
#include "vehicle/lights/Tavik_SuspensionArm.h"
#include "vehicle/templates/CarTemplates.h"

#include "BenchTiming.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Percentile;

using Clock = std::chrono::steady_clock;

constexpr int Cars = 30;
constexpr float LaneSpacing = 10.0f; // m between the cars, side by side
constexpr double Frame = 1.0 / 60.0;
constexpr double WarmUpSeconds = 5.0;
constexpr int MeasuredFrames = 1200;
constexpr double GoalMs = 1.0;
// The drive cycle (s): full throttle, then the brake, then coasting.
constexpr float CyclePeriod = 4.0f;
constexpr float ThrottleUntil = 2.5f;
constexpr float BrakeUntil = 3.4f;

// One kind of accessory: its components and the time their updates took in each measured frame.
struct Kind {
    const char* name;
    std::vector<ob::Behaviour*> parts;
    std::vector<double> micros;
};

template <typename T> Kind Collect(const char* name) {
    Kind kind{name, {}, {}};
    for (T* part : ob::FindObjectsOfType<T>()) {
        kind.parts.push_back(part);
    }
    return kind;
}

// Once the accessories have started, they are switched off for the engine and updated from here,
// in the frame's update phase as they would be, each kind timed on its own.
class AccessoryClock : public ob::Behaviour {
    OB_COMPONENT(AccessoryClock)

    std::vector<Kind>* kinds = nullptr;
    bool measuring = false;

    void Update() override {
        if (kinds == nullptr) {
            return;
        }
        for (Kind& kind : *kinds) {
            const Clock::time_point begin = Clock::now();
            for (ob::Behaviour* part : kind.parts) {
                part->Update();
            }
            if (measuring) {
                kind.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
            }
        }
    }
};

// Marks the time when its hook runs: one before the audio module and one after it time its update.
class Stopwatch final : public ob::EngineModule {
public:
    Clock::time_point at;
    void OnAfterLateUpdate() override { at = Clock::now(); }
};

double Mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) {
        sum += v;
    }
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

const char* DeviceName(ob::AudioDeviceKind kind) {
    switch (kind) {
    case ob::AudioDeviceKind::Automatic:
        return "automatic";
    case ob::AudioDeviceKind::Playback:
        return "playback";
    case ob::AudioDeviceKind::Loopback:
        return "loopback";
    case ob::AudioDeviceKind::Null:
        return "none";
    }
    return "?";
}

} // namespace

int main() {
    ResetVehicleState();
    ob::Engine engine;
    // The game's modules in the game's order (as the headless game installs them), with the audio
    // module between two stopwatches.
    ob::InputSystem* input = engine.AddModule(std::make_unique<ob::InputSystem>());
    Tavik_InputManager::DefinePadInputs(*input);
    ob::Physics::World();
    ob::ParticleWorldCollision::Install();
    engine.AddModule(std::make_unique<WebRequestModule>());
    engine.AddModule(std::make_unique<ob::UISystem>());
    Stopwatch* beforeAudio = engine.AddModule(std::make_unique<Stopwatch>());
    ob::AudioSystem* audio = engine.AddModule(std::make_unique<ob::AudioSystem>());
    Stopwatch* afterAudio = engine.AddModule(std::make_unique<Stopwatch>());
    ob::RenderSystem* render = engine.AddModule(std::make_unique<ob::RenderSystem>(nullptr));
    ob::Input::SetScreenSize({static_cast<float>(render->ScreenWidth()), static_cast<float>(render->ScreenHeight())});
    ob::app::RegisterGame(engine);
    TestWorld world = TestWorld::Build();

    // The listener rides with the middle of the row, a little behind and above it.
    ob::GameObject* eye = ob::GameObject::Create("Camera");
    eye->SetTag("MainCamera");
    eye->AddComponent<ob::Camera>();
    eye->AddComponent<ob::AudioListener>();

    for (int i = 0; i < Cars; ++i) {
        const char* name = CarTemplates::BuiltInCars[static_cast<size_t>(i) % std::size(CarTemplates::BuiltInCars)];
        const float x = (static_cast<float>(i) - (Cars - 1) * 0.5f) * LaneSpacing;
        CarTemplates::Spawn(name, world.asphaltStart + ob::Vector3(x, 0.9f, 0.0f));
    }
    std::vector<Tavik_CarControllerV3*> cars = ob::FindObjectsOfType<Tavik_CarControllerV3>();

    auto* clock = ob::GameObject::Create("Accessory Clock")->AddComponent<AccessoryClock>();
    float cycle = 0.0f;
    auto frame = [&] {
        Tavik_Inputs inputs;
        if (cycle < ThrottleUntil) {
            inputs.throttleInput = 1.0f;
        } else if (cycle < BrakeUntil) {
            inputs.brakeInput = 1.0f;
        }
        Tavik_InputManager::ScriptInputs(inputs);
        ob::Vector3 middle(0.0f);
        for (Tavik_CarControllerV3* car : cars) {
            car->lowBeamHeadLightsOn = true;
            car->indicatorsOn = Tavik_CarControllerV3::IndicatorsOn::All;
            middle += car->GetTransform()->GetPosition();
        }
        middle /= static_cast<float>(std::max<size_t>(cars.size(), 1));
        eye->GetTransform()->SetPosition(middle + ob::Vector3(0.0f, 4.0f, -12.0f));
        eye->GetTransform()->LookAt(middle);
        engine.Tick(Frame);
        cycle = std::fmod(cycle + static_cast<float>(Frame), CyclePeriod);
    };
    for (double t = 0.0; t < WarmUpSeconds; t += Frame) {
        frame();
    }

    std::vector<Kind> kinds;
    kinds.push_back(Collect<Tavik_Light>("lamps"));
    kinds.push_back(Collect<Tavik_LightEmission>("lamp_glass"));
    kinds.push_back(Collect<Tavik_Exhaust>("exhausts"));
    kinds.push_back(Collect<Tavik_Mirror>("mirrors"));
    kinds.push_back(Collect<Tavik_Caliper>("calipers"));
    kinds.push_back(Collect<Tavik_SuspensionArm>("suspension_arms"));
    kinds.push_back(Collect<Tavik_DashboardObjects>("instrument_panels"));
    for (Kind& kind : kinds) {
        for (ob::Behaviour* part : kind.parts) {
            part->SetEnabled(false);
        }
    }
    clock->kinds = &kinds;
    clock->measuring = true;

    std::vector<double> audioMicros;
    std::vector<double> accessoryMicros;
    double voiced = 0.0;
    double playing = 0.0;
    double speed = 0.0;
    double lit = 0.0;
    for (int i = 0; i < MeasuredFrames; ++i) {
        frame();
        audioMicros.push_back(std::chrono::duration<double, std::micro>(afterAudio->at - beforeAudio->at).count());
        double sum = 0.0;
        for (const Kind& kind : kinds) {
            sum += kind.micros.back();
        }
        accessoryMicros.push_back(sum);
        voiced += audio->VoicesInUse();
        for (const Tavik_CarControllerV3* car : cars) {
            speed += car->speed / static_cast<double>(cars.size());
        }
        for (const ob::Behaviour* part : kinds.front().parts) {
            const auto* lamp = static_cast<const Tavik_Light*>(part);
            lit += lamp->_light && lamp->_light->intensity > 0.0f
                       ? 1.0 / static_cast<double>(kinds.front().parts.size())
                       : 0.0;
        }
        playing += audio->PlayingCount();
    }
    Tavik_InputManager::ScriptInputs(std::nullopt);

    std::vector<double> totalMicros(accessoryMicros.size());
    for (size_t i = 0; i < totalMicros.size(); ++i) {
        totalMicros[i] = accessoryMicros[i] + audioMicros[i];
    }
    nlohmann::json parts = nlohmann::json::object();
    for (const Kind& kind : kinds) {
        parts[kind.name] = {{"count", kind.parts.size()}, {"meanMs", Mean(kind.micros) / 1000.0}};
    }
    const size_t sources = ob::FindObjectsOfType<ob::AudioSource>().size();
    const double meanMs = Mean(totalMicros) / 1000.0;
    nlohmann::json result = {{"bench", "accessories"},
                             {"cars", cars.size()},
                             {"frames", MeasuredFrames},
                             {"meanSpeedKmh", speed / MeasuredFrames},
                             {"meanLitLampShare", lit / MeasuredFrames},
                             {"accessories", parts},
                             {"accessoriesMeanMs", Mean(accessoryMicros) / 1000.0},
                             {"audio",
                              {{"device", DeviceName(audio->DeviceKind())},
                               {"sources", sources},
                               {"meanPlaying", playing / MeasuredFrames},
                               {"meanVoicesInUse", voiced / MeasuredFrames},
                               {"meanMs", Mean(audioMicros) / 1000.0},
                               {"p95Ms", Percentile(audioMicros, 0.95) / 1000.0}}},
                             {"frameMeanMs", meanMs},
                             {"frameMedianMs", Percentile(totalMicros, 0.5) / 1000.0},
                             {"frameP95Ms", Percentile(totalMicros, 0.95) / 1000.0},
                             {"goal", {{"frameMeanMs", "< 1"}}},
                             {"goalMet", meanMs < GoalMs}};
    fmt::print("{}\n", result.dump());
    return 0;
}
