#include "app/RecordScenario.h"

#include "app/ScenarioCars.h"
#include "app/Scenarios.h"
#include "content/OblimarHud.h"
#include "core/Data.h"
#include "core/GameState.h"
#include "damage/DamageGeometry.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/VehicleDamageMeshes.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/render/Mesh.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UISystem.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "replay/store/Tavik_ReplayGeometry.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"
#include "vehicle/input/Tavik_InputManager.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ob::app {

namespace {

using namespace ScenarioCars;

constexpr const char* CarName = "Sedan";
constexpr float CrashSpeedKmh = 50.0f;
constexpr float RunUpMetres = 20.0f;
// Half the Sedan's length: root to nose.
constexpr float NoseOffset = 2.3f;
// The standing car: beside the crashing car's path, its nose this far short of the wall.
constexpr float StandingAside = 4.5f;
constexpr float StandingShortOfWall = 3.0f;
// Recording time captured before the record key is pressed again, seconds (--record-seconds).
constexpr float RecordSeconds = 10.0f;
// Recording time beyond the time limit that a run given only a memory limit waits for.
constexpr double UntilLimitMarginSeconds = 1.0;
// The cars land on their wheels before the capture starts.
constexpr double LandingSeconds = 0.5;

Tavik_Recorder& RecorderOf(const Tavik_CarControllerV3& car) {
    for (const Ref<Tavik_RecorderBase>& entry : Tavik_SceneManager::Instance()->allRecorders) {
        auto* recorder = dynamic_cast<Tavik_Recorder*>(entry.Get());
        if (recorder != nullptr && recorder->carController.Get() == &car) {
            return *recorder;
        }
    }
    throw std::runtime_error("the car got no recorder");
}

// Over every dented mesh of the car: the largest distance between a final vertex and the same vertex
// as the recorded deformation steps rebuild it on the undented copy. A dented mesh without steps
// counts with its whole dent, which is what its replay would miss.
struct DentFigures {
    int dentedMeshes = 0;
    // Largest distance of a final vertex from its undented place, m.
    float largestDent = 0.0f;
    float replayError = 0.0f;
};

DentFigures DamageReplayError(Tavik_CarControllerV3& car, const Tavik_ReplayData& recording) {
    DentFigures figures;
    for (const auto& geometry : DamageOf(car).meshes->damageGeometry) {
        if (!geometry->Damaged) {
            continue;
        }
        ++figures.dentedMeshes;
        figures.largestDent = std::max(figures.largestDent, geometry->MaximumDisplacement);
        Tavik_ReplayGeometry* track = recording.FindGeometryTrack(geometry->Mesh);
        std::vector<Vector3> replayed = geometry->Original;
        std::unique_ptr<Tavik_ReplayGeometry::Player> player;
        if (track != nullptr) {
            player = std::make_unique<Tavik_ReplayGeometry::Player>(track->shared_from_this());
            std::shared_ptr<Mesh> mesh = player->Apply(static_cast<int32_t>(track->Operations().size()));
            replayed = mesh != nullptr ? mesh->vertices : std::vector<Vector3>{};
        }
        if (replayed.size() != geometry->Vertices.size()) {
            throw std::runtime_error("a replayed dented mesh has another vertex count than the car's");
        }
        for (size_t i = 0; i < replayed.size(); ++i) {
            figures.replayError = std::max(figures.replayError, Vec3::Magnitude(replayed[i] - geometry->Vertices[i]));
        }
    }
    return figures;
}

// The HUD of the built-in map on a canvas of its own: its status box shows the recorder's messages.
Tavik_UIDashboardButton& BuildDashboard() {
    ob::UISystem::Get();
    ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Record Canvas", {1920.0f, 1080.0f}, 0.5f, 10);
    ob::RectTransform* controllerButtons =
        ob::DefaultControls::CreateUIObject("ControllerButtons", canvas->GetTransform());
    OblimarHud::Build(*canvas, *controllerButtons->GetGameObject());
    Tavik_UIDashboardButton* button = Tavik_UIDashboardButton::FindStatusButton();
    if (button == nullptr) {
        throw std::runtime_error("the dashboard has no status box");
    }
    return *button;
}

// The record key, down for one frame and up in the next, as the keyboard sends it.
void PressRecordKey(Engine& engine) {
    const KeyCode key = Tavik_Settings::Instance()->recordKB;
    Input::InjectKey(key, true);
    engine.Tick(FrameSeconds);
    Input::InjectKey(key, false);
    engine.Tick(FrameSeconds);
}

// What ended the capture, by the message the status box shows: a limit, a refusal at the start, or
// (no message) the second key press.
std::string StoppedBy(const std::string& message, bool pressedAgain) {
    if (message == Tavik_Recorder::TimeLimitTextEn) {
        return "time_limit";
    }
    if (message == Tavik_Recorder::MemoryLimitTextEn) {
        return "memory_limit";
    }
    if (message == Tavik_Recorder::RejectedTextEn) {
        return "memory_rejected";
    }
    if (message.empty() && pressedAgain) {
        return "command";
    }
    throw std::runtime_error("the capture ended without a command and without a limit message: '" + message + "'");
}

nlohmann::json RunRecord(ScenarioContext& context) {
    Engine& engine = context.engine;
    TestWorld world = TestWorld::Build();
    Tavik_InputManager::Reset();
    // The record key is read in keyboard mode; the messages are compared in English.
    GameState::Settings().Controls = Data::Control::Keyboard;
    GameState::Settings().Language = "EN";
    Tavik_UIDashboardButton& dashboard = BuildDashboard();
    // The scene manager gives every car that starts its recorder.
    Tavik_SceneManager::Instance();

    Tavik_CarControllerV3& crashing =
        Spawn(engine, CarName, world.wallFace - Vector3(0.0f, 0.0f, RunUpMetres + NoseOffset), Quat::Identity());
    // The standing car, which the player's capture takes along.
    Spawn(engine, CarName, world.wallFace - Vector3(StandingAside, 0.0f, NoseOffset + StandingShortOfWall),
          Quat::Identity());
    Settle(engine, LandingSeconds);
    // The record key acts on the player's car.
    Tavik::RegisterPlayerVehicle(&crashing, true);

    Tavik_Recorder& recorder = RecorderOf(crashing);
    if (context.recordMemoryMB) {
        recorder.maximumMemoryMB = *context.recordMemoryMB;
    }
    // A run given only a memory limit records until a limit ends it (the time limit at the latest).
    const double recordSeconds = context.recordSeconds.value_or(
        context.recordMemoryMB ? recorder.maximumDuration + UntilLimitMarginSeconds : RecordSeconds);
    PressRecordKey(engine);
    const bool started = recorder.mode == Tavik_RecorderBase::Mode::Record;
    if (!started && dashboard.ScreenStatusText->GetText().empty()) {
        throw std::runtime_error("the record key started no capture");
    }
    const double captureStart = recorder.captureStart;

    Drive(
        engine, crashing, CrashSpeedKmh,
        [&] { return world.wallFace.z - (crashing.GetTransform()->GetPosition().z + NoseOffset); },
        [&] { return crashing.allDamage > 0.0f; });
    if (crashing.allDamage == 0.0f) {
        throw std::runtime_error("the car never hit the wall");
    }
    const double longest = recordSeconds + LongestDriveSeconds;
    for (double t = 0.0;
         recorder.mode == Tavik_RecorderBase::Mode::Record && Time::GameTime() - captureStart < recordSeconds;
         t += FrameSeconds) {
        if (t > longest) {
            throw std::runtime_error("the recording time does not advance");
        }
        engine.Tick(FrameSeconds);
    }
    const bool pressedAgain = recorder.mode == Tavik_RecorderBase::Mode::Record;
    if (pressedAgain) {
        PressRecordKey(engine);
        if (recorder.mode == Tavik_RecorderBase::Mode::Record) {
            throw std::runtime_error("the second press of the record key did not save the capture");
        }
    }
    const std::string message = dashboard.ScreenStatusText->GetText();
    const std::string stoppedBy = StoppedBy(message, pressedAgain);

    nlohmann::json result{
        {"scenario", "record"},
        {"car", CarName},
        {"stopped_by", stoppedBy},
        {"limit_message", message},
        {"has_recording", recorder.HasRecording()},
        {"limit_bytes", recorder.MemoryLimitBytes()},
        {"last_sample_bytes", recorder.lastSampleBytes},
    };
    const std::shared_ptr<Tavik_Recorder::Recorded> saved = recorder.recorded;
    if (saved == nullptr || saved->data == nullptr) {
        if (stoppedBy != "memory_rejected") {
            throw std::runtime_error("the recorder kept no recording");
        }
        return result;
    }
    const Tavik_ReplayData& recording = *saved->data;
    const Tavik_ReplayData::Diagnostics diagnostics = recording.GetDiagnostics();
    const DentFigures dents = DamageReplayError(crashing, recording);
    result.update(nlohmann::json{
        {"record_name", saved->recordName},
        {"recorded_seconds", recording.Duration()},
        {"samples", diagnostics.Frames},
        {"cars", recording.Vehicles.size()},
        {"part_tracks", diagnostics.Parts},
        {"wheel_tracks", diagnostics.Wheels},
        {"renderer_tracks", diagnostics.Visuals},
        {"debris_tracks", diagnostics.DebrisBodies},
        {"collider_tracks", diagnostics.Colliders},
        {"light_tracks", diagnostics.Lights},
        {"deformation_events", diagnostics.DeformationOperations},
        {"crash_sound_events", diagnostics.CrashSounds},
        {"spark_events", diagnostics.ContactSparks},
        {"mesh_copies", diagnostics.MeshSnapshots},
        {"bytes", recording.MemoryBytes()},
        {"dented_meshes", dents.dentedMeshes},
        {"largest_dent_m", dents.largestDent},
        {"damage_replay_error_m", dents.replayError},
    });
    return result;
}

} // namespace

void RegisterRecordScenario() { Scenarios::Register("record", &RunRecord); }

} // namespace ob::app
