/*
 * Runs one recorded crash and reduces it to a JSON result. RunRecord starts the capture with the
 * record key, drives the car into the wall and ticks the engine until the recorder leaves Record
 * mode or the wanted time is up, in which case it presses the key again. StoppedBy then turns the
 * status text into a reason, and DamageReplayError compares the crashed car's live meshes with the
 * saved deformation steps. Broken expectations end the run with an exception, while a capture
 * refused for memory gives a short result.
 */
#include "app/RecordScenario.h"

#include "app/CrashRecording.h"

#include "app/ScenarioCars.h"
#include "app/Scenarios.h"
#include "damage/DamageGeometry.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/VehicleDamageMeshes.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/Mesh.h"
#include "platform/ui/Text.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "replay/store/Tavik_ReplayGeometry.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ob::app {

namespace {

using namespace ScenarioCars;

// Recording time captured before the record key is pressed again, seconds (--record-seconds).
constexpr float RecordSeconds = 10.0f;
// Recording time beyond the time limit that a run given only a memory limit waits for.
constexpr double UntilLimitMarginSeconds = 1.0;

// Over every dented mesh of the car: the largest distance between a final vertex and the same vertex
// as the recorded deformation steps rebuild it on the undented copy. A dented mesh without steps
// counts with its whole dent, which is what its replay would miss.
struct DentFigures {
    int dentedMeshes = 0;
    // Largest distance of a final vertex from its undented place, m.
    float largestDent = 0.0f;
    // Largest distance, in m, between a rebuilt vertex and the car's own; 0 when no mesh is
    // dented.
    float replayError = 0.0f;
};

// The live car's present vertices are the reference, so call this before the car can be dented any
// further: later dents would count as replay error.
DentFigures DamageReplayError(Tavik_CarControllerV3& car, const Tavik_ReplayData& recording) {
    DentFigures figures;
    for (const auto& geometry : DamageOf(car).meshes->damageGeometry) {
        if (!geometry->Damaged) {
            continue;
        }
        ++figures.dentedMeshes;
        figures.largestDent = std::max(figures.largestDent, geometry->MaximumDisplacement);
        // Null when the recording holds no steps for this mesh. The undented vertices then stand
        // in for the replay, so a vertex pushed in by 0.2 m adds an error of 0.2 m.
        Tavik_ReplayGeometry* track = recording.FindGeometryTrack(geometry->Mesh);
        std::vector<Vector3> replayed = geometry->Original;
        std::unique_ptr<Tavik_ReplayGeometry::Player> player;
        if (track != nullptr) {
            player = std::make_unique<Tavik_ReplayGeometry::Player>(track->shared_from_this());
            // Passing the full number of operations asks for the mesh after its last step, the
            // state to hold against the car's final one.
            std::shared_ptr<Mesh> mesh = player->Apply(static_cast<int32_t>(track->Operations().size()));
            replayed = mesh != nullptr ? mesh->vertices : std::vector<Vector3>{};
        }
        // The loop below indexes both arrays with one counter, so their sizes must agree. A null
        // mesh from the player became an empty list and is caught here too.
        if (replayed.size() != geometry->Vertices.size()) {
            throw std::runtime_error("a replayed dented mesh has another vertex count than the car's");
        }
        for (size_t i = 0; i < replayed.size(); ++i) {
            figures.replayError = std::max(figures.replayError, Vec3::Magnitude(replayed[i] - geometry->Vertices[i]));
        }
    }
    return figures;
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
    // Reached, for example, when recording stopped with no message and no second key press, or
    // when the box shows some other text.
    throw std::runtime_error("the capture ended without a command and without a limit message: '" + message + "'");
}

nlohmann::json RunRecord(ScenarioContext& context) {
    Engine& engine = context.engine;
    CrashRecording stage = CrashRecording::SetUp(engine);
    Tavik_UIDashboardButton& dashboard = *stage.dashboard;
    Tavik_CarControllerV3& crashing = *stage.crashing;
    Tavik_Recorder& recorder = *stage.recorder;
    // The override has to be in place before the key press below starts the capture.
    if (context.recordMemoryMB) {
        recorder.maximumMemoryMB = *context.recordMemoryMB;
    }
    // A run given only a memory limit records until a limit ends it (the time limit at the latest).
    const double recordSeconds = context.recordSeconds.value_or(
        context.recordMemoryMB ? recorder.maximumDuration + UntilLimitMarginSeconds : RecordSeconds);
    const KeyCode recordKey = Tavik_Settings::Instance()->recordKB;
    PressKey(engine, recordKey);
    const bool started = recorder.mode == Tavik_RecorderBase::Mode::Record;
    // Not starting is accepted only if the status box gives a reason. The capture loop is then
    // skipped, and StoppedBy must recognise the text.
    if (!started && dashboard.ScreenStatusText->GetText().empty()) {
        throw std::runtime_error("the record key started no capture");
    }
    const double captureStart = recorder.captureStart;
    stage.DriveIntoWall(engine);
    // Bound on the seconds ticked below, counted apart from game time: if game time stands still,
    // the loop still ends with an error.
    const double longest = recordSeconds + LongestDriveSeconds;
    for (double t = 0.0;
         recorder.mode == Tavik_RecorderBase::Mode::Record && Time::GameTime() - captureStart < recordSeconds;
         t += FrameSeconds) {
        if (t > longest) {
            throw std::runtime_error("the recording time does not advance");
        }
        engine.Tick(FrameSeconds);
    }
    // Read before the key is touched: still recording here means the time ran out, not that a
    // limit struck. The key is pressed only in that case, because the same key also starts a
    // capture.
    const bool pressedAgain = recorder.mode == Tavik_RecorderBase::Mode::Record;
    if (pressedAgain) {
        PressKey(engine, recordKey);
        if (recorder.mode == Tavik_RecorderBase::Mode::Record) {
            throw std::runtime_error("the second press of the record key did not save the capture");
        }
    }
    const std::string message = dashboard.ScreenStatusText->GetText();
    const std::string stoppedBy = StoppedBy(message, pressedAgain);

    nlohmann::json result{
        {"scenario", "record"},
        {"car", CrashRecording::CarName},
        {"stopped_by", stoppedBy},
        {"limit_message", message},
        {"has_recording", recorder.HasRecording()},
        {"limit_bytes", recorder.MemoryLimitBytes()},
        {"last_sample_bytes", recorder.lastSampleBytes},
    };
    // This shared pointer keeps the recording alive for the reference taken from it below.
    const std::shared_ptr<Tavik_Recorder::Recorded> saved = recorder.recorded;
    if (saved == nullptr || saved->data == nullptr) {
        // Only a refused capture may lack a recording; one ended by a limit or by the key must
        // have kept its data. The refused run returns without the recording's figures.
        if (stoppedBy != "memory_rejected") {
            throw std::runtime_error("the recorder kept no recording");
        }
        return result;
    }
    const Tavik_ReplayData& recording = *saved->data;
    const Tavik_ReplayData::Diagnostics diagnostics = recording.GetDiagnostics();
    const DentFigures dents = DamageReplayError(crashing, recording);
    // Adds to the keys already set. The track and event counts cover the whole recording, whereas
    // the three dent figures concern the crashing car alone.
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
