#include "app/RecordScenario.h"

#include "app/ScenarioCars.h"
#include "app/Scenarios.h"
#include "damage/DamageGeometry.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/VehicleDamageMeshes.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Routine.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/Mesh.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Debris.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "replay/store/Tavik_ReplayGeometry.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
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
// Recording time captured, seconds.
constexpr float RecordSeconds = 10.0f;
// The cars land on their wheels before the capture starts.
constexpr double LandingSeconds = 0.5;

// The per-step capture: after every physics step, each recorded car's pending damage is applied
// (so that the step's dents and their events come before the sample), then the recording samples
// every track.
struct Sampling {
    std::shared_ptr<Tavik_ReplayData> recording;
    std::vector<Ref<Tavik_CarDamage>> damage;
    bool running = true;
    RoutineHandle routine;
    // The routine points at this record: it ends with it, also when the scenario throws.
    ~Sampling() { Stop(); }
    void Stop() {
        running = false;
        if (routine) {
            Routines::Stop(routine);
            routine = {};
        }
    }
};

Routine SampleEveryStep(Sampling* sampling) {
    while (sampling->running) {
        co_await WaitFixedStep{};
        if (!sampling->running) {
            break;
        }
        for (const Ref<Tavik_CarDamage>& entry : sampling->damage) {
            if (Tavik_CarDamage* damage = entry.Get()) {
                damage->CompleteDamageForReplayCapture();
            }
        }
        Tavik_ReplayData& recording = *sampling->recording;
        const float t =
            std::max(recording.Duration(), static_cast<float>(Time::FixedTime() - recording.CaptureOrigin()));
        recording.Capture(t);
    }
}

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

nlohmann::json RunRecord(ScenarioContext& context) {
    Engine& engine = context.engine;
    TestWorld world = TestWorld::Build();
    Tavik_InputManager::Reset();
    // The scene manager gives every car that starts its recorder.
    Tavik_SceneManager::Instance();

    Tavik_CarControllerV3& crashing =
        Spawn(engine, CarName, world.wallFace - Vector3(0.0f, 0.0f, RunUpMetres + NoseOffset), Quat::Identity());
    Tavik_CarControllerV3& standing =
        Spawn(engine, CarName, world.wallFace - Vector3(StandingAside, 0.0f, NoseOffset + StandingShortOfWall),
              Quat::Identity());
    Settle(engine, LandingSeconds);

    Sampling sampling;
    sampling.recording = Tavik_ReplayData::Create();
    Tavik_ReplayData& recording = *sampling.recording;
    recording.CapturePhysicsPose = true;
    for (Tavik_CarControllerV3* car : {&crashing, &standing}) {
        recording.AddVehicle(&RecorderOf(*car));
        sampling.damage.emplace_back(&DamageOf(*car));
    }
    sampling.routine = Routines::Start(SampleEveryStep(&sampling));

    Drive(
        engine, crashing, CrashSpeedKmh,
        [&] { return world.wallFace.z - (crashing.GetTransform()->GetPosition().z + NoseOffset); },
        [&] { return crashing.allDamage > 0.0f; });
    if (crashing.allDamage == 0.0f) {
        throw std::runtime_error("the car never hit the wall");
    }
    const double longest = RecordSeconds + LongestDriveSeconds;
    for (double t = 0.0; recording.Duration() < RecordSeconds; t += FrameSeconds) {
        if (t > longest) {
            throw std::runtime_error("the recording took no samples");
        }
        engine.Tick(FrameSeconds);
    }
    sampling.Stop();
    recording.Seal();

    const Tavik_ReplayData::Diagnostics diagnostics = recording.GetDiagnostics();
    const DentFigures dents = DamageReplayError(crashing, recording);
    nlohmann::json result{
        {"scenario", "record"},
        {"car", CarName},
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
    };
    recording.Release();
    return result;
}

} // namespace

void RegisterRecordScenario() { Scenarios::Register("record", &RunRecord); }

} // namespace ob::app
