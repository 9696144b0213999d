#include "app/ReplayScenario.h"

#include "app/CrashRecording.h"
#include "app/ReplayScenario_Occupants.h"
#include "app/ReplayScenario_Rig.h"
#include "app/ReplayScenario_Skidmarks.h"
#include "app/ScenarioCars.h"
#include "app/ScenarioTimeControl.h"
#include "app/Scenarios.h"
#include "damage/DamageGeometry.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/VehicleDamageMeshes.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collision.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/Renderer.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Settings.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ob::app {

namespace {

using namespace ScenarioCars;
using Mode = Tavik_RecorderBase::Mode;

// Recording time captured before the record key is pressed again, seconds.
constexpr double RecordSeconds = 10.0;
// A dented body proxy matches the recorded mesh when no vertex is farther off than this, m.
constexpr float DentTolerance = 1e-5f;
// Loops watched in loop mode.
constexpr int LoopsWatched = 2;
// Recorded times closer than this are one instant, s.
constexpr float SameInstant = 1e-6f;
// The parked car stands on the replayed path this far ahead of the recording's first pose, m: the
// replayed car is well under way when it gets there, and far short of the wall.
constexpr float ParkedAhead = 12.0f;
// Longest the look-ahead phase waits for the hand-back, then for the live crash, seconds.
constexpr double ParkedWatchSeconds = 4.0;
// The parked car lands on its wheels before the replay starts, seconds.
constexpr double ParkedLandingSeconds = 0.5;

// The recorded car pose at playback time `time`, straight from the samples: the two around it
// blended linearly, the earlier one alone across a cut or past the last.
struct RecordedPose {
    Vector3 position{0.0f};
    Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
};
RecordedPose RecordedPoseAt(const Tavik_ReplayData::Vehicle& track, float time) {
    const int32_t index = track.FindFrame(time);
    const Tavik_ReplayData::Frame& from = track.Frames.Item(index);
    if (index + 1 >= track.Frames.Count() || track.Frames.Item(index + 1).Cut) {
        return {from.Pose.position, from.Pose.rotation};
    }
    const Tavik_ReplayData::Frame& to = track.Frames.Item(index + 1);
    const float span = to.Time - from.Time;
    const float blend = span > SameInstant ? std::clamp((time - from.Time) / span, 0.0f, 1.0f) : 0.0f;
    return {Vec3::Lerp(from.Pose.position, to.Pose.position, blend),
            Quat::Slerp(from.Pose.rotation, to.Pose.rotation, blend)};
}

// The car's body shell: the renderer track of its "Body" object, and where the shell sits in car space.
struct BodyShell {
    int32_t visual = -1;
    Vector3 localPosition{0.0f};
};
BodyShell FindBodyShell(const Tavik_ReplayData::Vehicle& track, Tavik_CarControllerV3& car) {
    BodyShell shell;
    Transform* root = car.GetTransform();
    for (size_t i = 0; i < track.Visuals.size(); ++i) {
        const Renderer* source = track.Visuals[i]->Source.Get();
        if (source != nullptr && source->GetGameObject()->GetName() == "Body") {
            shell.visual = static_cast<int32_t>(i);
            shell.localPosition = root->InverseTransformPoint(source->GetTransform()->GetPosition());
            return shell;
        }
    }
    throw std::runtime_error("the recording has no track of the car's body shell");
}

// Over every dented mesh of the car: the largest distance between a vertex of the proxy that shows
// it and the car's own final vertex, which the recording ended with.
struct DentComparison {
    int compared = 0;
    float error = 0.0f;
};
DentComparison CompareDents(Tavik_CarControllerV3& car, const Tavik_ReplayData::Vehicle& track,
                            const Tavik_ReplayData::VehiclePlayer& player) {
    DentComparison result;
    for (const auto& geometry : DamageOf(car).meshes->damageGeometry) {
        // A dented collision-only mesh is nothing a proxy shows.
        if (!geometry->Damaged || !geometry->Renderer) {
            continue;
        }
        int32_t visual = -1;
        for (size_t i = 0; i < track.Visuals.size(); ++i) {
            if (track.Visuals[i]->Source.Get() == geometry->Renderer.Get()) {
                visual = static_cast<int32_t>(i);
                break;
            }
        }
        const Renderer* proxy = visual >= 0 ? player.renderers[static_cast<size_t>(visual)].Get() : nullptr;
        const auto* proxyFilter = proxy != nullptr ? proxy->GetGameObject()->GetComponent<MeshFilter>() : nullptr;
        const std::shared_ptr<Mesh> shown = proxyFilter != nullptr ? proxyFilter->GetSharedMesh() : nullptr;
        if (shown == nullptr || shown->vertices.size() != geometry->Vertices.size()) {
            throw std::runtime_error("a dented mesh of the car has no proxy showing it");
        }
        ++result.compared;
        for (size_t v = 0; v < shown->vertices.size(); ++v) {
            result.error = std::max(result.error, Vec3::Magnitude(shown->vertices[v] - geometry->Vertices[v]));
        }
    }
    return result;
}

// Whether every part the player shows ends as the recording ended it: on, loose or off the car.
struct PartComparison {
    bool match = true;
    int loose = 0;
    int detached = 0;
};
PartComparison CompareParts(const Tavik_ReplayData::Vehicle& track, const Tavik_ReplayData::VehiclePlayer& player) {
    PartComparison result;
    for (const auto& part : track.Parts) {
        if (part->Frames.Count() == 0) {
            continue;
        }
        const Tavik_DetachablePart::ReplayState& recorded = part->Frames.Item(part->Frames.Count() - 1);
        result.loose += recorded.Loosed && !recorded.Broken ? 1 : 0;
        result.detached += recorded.Broken ? 1 : 0;
        Tavik_DetachablePart::ReplayState shown;
        if (!player.TryGetPartState(part->Source.Get(), shown) || shown.Broken != recorded.Broken ||
            shown.Loosed != recorded.Loosed || shown.Active != recorded.Active) {
            result.match = false;
        }
    }
    return result;
}

// What the live car holds of its damage: every damage mesh's working vertices and, for a colliding
// one, the vertices its collider was cooked from.
struct LiveDamage {
    std::vector<std::vector<Vector3>> vertices;
    std::vector<std::vector<Vector3>> colliders;
};
LiveDamage ReadLiveDamage(Tavik_CarControllerV3& car) {
    LiveDamage result;
    for (const auto& geometry : DamageOf(car).meshes->damageGeometry) {
        result.vertices.push_back(geometry->Vertices);
        const MeshCollider* collider = geometry->Collider.Get();
        const std::shared_ptr<const CollisionMesh> shape = collider != nullptr ? collider->GetMesh() : nullptr;
        result.colliders.push_back(shape != nullptr ? shape->positions : std::vector<Vector3>{});
    }
    return result;
}

// Whether every part of the live car is on, loose or off as the recording ended it.
bool LivePartsMatch(const Tavik_ReplayData::Vehicle& track) {
    for (const auto& part : track.Parts) {
        const Tavik_DetachablePart* live = part->Source.Get();
        if (live == nullptr || part->Frames.Count() == 0) {
            continue;
        }
        const Tavik_DetachablePart::ReplayState& recorded = part->Frames.Item(part->Frames.Count() - 1);
        if (live->broken != recorded.Broken || live->loosed != recorded.Loosed ||
            live->GetGameObject()->ActiveSelf() != recorded.Active) {
            return false;
        }
    }
    return true;
}

// On the parked car: the physics step of its first contact with an impulse against the watched
// car's main body, as the physics layer reports it, and whether the watched car was replay-driven then.
class FirstContactWatch : public Behaviour {
    OB_COMPONENT(FirstContactWatch)
public:
    const Tavik_CarControllerV3* watched = nullptr;
    bool seen = false;
    uint64_t step = 0;
    bool whileReplayed = false;

    void OnCollisionEnter(const Collision& collision) override { Note(collision); }
    void OnCollisionStay(const Collision& collision) override { Note(collision); }

private:
    void Note(const Collision& collision) {
        if (seen || watched == nullptr || collision.rigidbody == nullptr ||
            collision.rigidbody != watched->rigid.Get() || Vec3::Magnitude(collision.impulse) <= 0.0f) {
            return;
        }
        seen = true;
        step = Time::FixedStepCount();
        whileReplayed = watched->ReplayActive();
    }
};

// A live car parked on the replayed path: whether the look-ahead hands the replayed car back at most
// one physics step before their first contact impulse, the parked car takes no damage while the
// other is replay-driven, and the crash then dents both live.
struct LookaheadFigures {
    bool handedBeforeContact = false;
    int64_t contactStepsAfterHandoff = -1;
};
LookaheadFigures MeasureLookaheadHandoff(Engine& engine, CrashRecording& stage,
                                         const Tavik_ReplayData::Vehicle& track) {
    Tavik_CarControllerV3& car = *stage.crashing;
    Tavik_Recorder& recorder = *stage.recorder;
    const Tavik_ReplayData::Frame& first = track.Frames.Item(0);
    const Vector3 forward = first.Pose.rotation * Vector3(0.0f, 0.0f, 1.0f);
    const Vector3 firstPose = first.Pose.position;
    const Vector3 at = Vector3(firstPose.x, stage.world.wallFace.y, firstPose.z) + forward * ParkedAhead;
    Tavik_CarControllerV3& parked = Spawn(engine, CrashRecording::CarName, at, first.Pose.rotation);
    Settle(engine, ParkedLandingSeconds);
    auto* watch = parked.GetGameObject()->AddComponent<FirstContactWatch>();
    watch->watched = &car;

    const double step = Time::FixedDeltaTime();
    recorder.Play();
    if (recorder.mode != Mode::Play) {
        throw std::runtime_error("the look-ahead replay did not start");
    }
    bool parkedDamagedWhileReplayed = false;
    bool handedBack = false;
    uint64_t handbackStep = 0;
    float damageAtHandback = 0.0f;
    for (double t = 0.0; t < ParkedWatchSeconds; t += step) {
        engine.Tick(step);
        const bool replayed = car.ReplayActive();
        parkedDamagedWhileReplayed |= replayed && parked.allDamage > 0.0f;
        if (!handedBack && !replayed) {
            handedBack = true;
            handbackStep = Time::FixedStepCount();
            damageAtHandback = car.allDamage;
        }
        if (handedBack && watch->seen && car.allDamage > damageAtHandback && parked.allDamage > 0.0f) {
            break;
        }
    }
    LookaheadFigures figures;
    if (!handedBack || !watch->seen) {
        return figures;
    }
    figures.contactStepsAfterHandoff = static_cast<int64_t>(watch->step) - static_cast<int64_t>(handbackStep);
    figures.handedBeforeContact = !watch->whileReplayed && figures.contactStepsAfterHandoff >= 0 &&
                                  figures.contactStepsAfterHandoff <= 1 && !parkedDamagedWhileReplayed &&
                                  car.allDamage > damageAtHandback && parked.allDamage > 0.0f;
    return figures;
}

nlohmann::json RunReplay(ScenarioContext& context) {
    Engine& engine = context.engine;
    CrashRecording stage = CrashRecording::SetUp(engine);
    const ReplayScenarioSkidmarks::Watch& skidmarks = ReplayScenarioSkidmarks::Start(stage);
    Tavik_CarControllerV3& car = *stage.crashing;
    Tavik_Recorder& recorder = *stage.recorder;
    const Tavik_Settings& settings = *Tavik_Settings::Instance();
    const ReplayOccupantWatch& occupants = SetUpReplayOccupants(engine, stage);

    const std::unique_ptr<ScenarioRig> driverFigure = ScenarioRig::Watch(car);
    PressKey(engine, settings.recordKB);
    if (recorder.mode != Mode::Record) {
        throw std::runtime_error("the record key started no capture");
    }
    const double captureStart = recorder.captureStart;
    BrakeIntoWall(engine, stage);
    for (double t = 0.0; Time::GameTime() - captureStart < RecordSeconds; t += FrameSeconds) {
        if (t > RecordSeconds + LongestDriveSeconds || recorder.mode != Mode::Record) {
            throw std::runtime_error("the capture ended before its time");
        }
        engine.Tick(FrameSeconds);
    }
    PressKey(engine, settings.recordKB);
    if (!recorder.HasRecording()) {
        throw std::runtime_error("the second press of the record key saved no recording");
    }
    const std::shared_ptr<Tavik_ReplayData> recording = recorder.recorded->data;
    const Tavik_ReplayData::Vehicle& track = *recording->Vehicles.at(0);
    const float duration = recording->Duration();
    const BodyShell shell = FindBodyShell(track, car);

    // What the replay's end shows is what the capture ended with: the live car's state now.
    const LiveDamage recordedDamage = ReadLiveDamage(car);

    // Once, with frames of one physics step, started by the replay key as a player starts it.
    const double step = Time::FixedDeltaTime();
    PressKey(engine, settings.playbackKB, step);
    if (recorder.mode != Mode::Play || recorder.players.empty()) {
        throw std::runtime_error("the replay key started no replay");
    }
    float positionError = 0.0f;
    int comparedFrames = 0;
    DentComparison dents;
    PartComparison parts;
    bool endMeasured = false;
    for (double t = 0.0; recorder.mode == Mode::Play; t += step) {
        if (t > duration + LongestDriveSeconds) {
            throw std::runtime_error("the replay does not end");
        }
        const Tavik_ReplayData::VehiclePlayer& player = *recorder.players.front();
        driverFigure->CheckReplayFrame(player);
        const RecordedPose expected = RecordedPoseAt(track, recorder.playbackTime);
        const Renderer* bodyProxy = player.renderers.at(static_cast<size_t>(shell.visual)).Get();
        if (bodyProxy == nullptr) {
            throw std::runtime_error("the body shell has no proxy");
        }
        const Vector3 shellExpected = expected.position + expected.rotation * shell.localPosition;
        positionError = std::max({positionError, Vec3::Magnitude(car.GetTransform()->GetPosition() - expected.position),
                                  Vec3::Magnitude(bodyProxy->GetTransform()->GetPosition() - shellExpected)});
        ++comparedFrames;
        // The last frame before the end: what the replay leaves on screen.
        if (recorder.playbackTime + static_cast<float>(step) >= duration) {
            dents = CompareDents(car, track, player);
            parts = CompareParts(track, player);
            endMeasured = true;
        }
        engine.Tick(step);
    }
    if (!endMeasured) {
        throw std::runtime_error("the replay ended before its last frame");
    }
    if (car.ReplayActive()) {
        throw std::runtime_error("the car stayed replay-driven after the replay ended");
    }
    // Handed back at the end of the one-shot, before the next physics step: the live car resumes at
    // the last sample's pose and motion with the damage it ended with.
    const Tavik_ReplayData::Frame& last = track.Frames.Item(track.Frames.Count() - 1);
    const float handoffPositionError = std::max(Vec3::Magnitude(car.GetTransform()->GetPosition() - last.Pose.position),
                                                Vec3::Magnitude(car.rigid->GetPosition() - last.Pose.position));
    const float handoffSpeedError = Vec3::Magnitude(car.rigid->GetVelocity() - last.Motion.velocity) * 3.6f;
    const LiveDamage handedDamage = ReadLiveDamage(car);
    const bool handoffDamageKept = car.allDamage == last.Damage && handedDamage.vertices == recordedDamage.vertices &&
                                   handedDamage.colliders == recordedDamage.colliders && LivePartsMatch(track);

    // Closed halfway without hand-over: the live car is back exactly as it was.
    Rigidbody& body = *car.rigid;
    const Vector3 positionBefore = body.GetPosition();
    const Quaternion rotationBefore = body.GetRotation();
    const Vector3 velocityBefore = body.GetVelocity();
    const Vector3 angularBefore = body.GetAngularVelocity();
    recorder.Play();
    for (double t = 0.0; recorder.mode == Mode::Play && recorder.playbackTime < duration * 0.5f; t += step) {
        if (t > duration) {
            throw std::runtime_error("the second replay does not advance");
        }
        engine.Tick(step);
    }
    recorder.StopPlayback(false, "closed halfway");
    const float restoredError = std::max({Vec3::Magnitude(body.GetPosition() - positionBefore),
                                          Vec3::Magnitude(body.GetVelocity() - velocityBefore),
                                          Vec3::Magnitude(body.GetAngularVelocity() - angularBefore),
                                          Quat::Angle(body.GetRotation(), rotationBefore) * Mathf::Deg2Rad});

    // Looping: every pass wraps to the start.
    recorder.PlayInfinity();
    int loops = 0;
    float previous = recorder.playbackTime;
    for (double t = 0.0; recorder.IsLooping() && loops < LoopsWatched; t += step) {
        if (t > duration * (LoopsWatched + 1)) {
            throw std::runtime_error("the loop does not wrap");
        }
        engine.Tick(step);
        if (recorder.playbackTime < previous) {
            ++loops;
        }
        previous = recorder.playbackTime;
    }
    const bool loopRan = recorder.IsLooping();
    recorder.Stop();
    // Slow motion and stopped time, heard on the standing car's engine.
    const nlohmann::json time = ScenarioTimeControl::Figures(engine, *stage.standing);
    // Once more, with a live car parked on the replayed path.
    const LookaheadFigures lookahead = MeasureLookaheadHandoff(engine, stage, track);
    const nlohmann::json occupantFigures = ReplayOccupantFigures(occupants);

    nlohmann::json result{
        {"scenario", "replay"},
        {"car", CrashRecording::CarName},
        {"recorded_seconds", duration},
        {"samples", track.Frames.Count()},
        {"cars", recording->Vehicles.size()},
        {"replayed_frames", comparedFrames},
        {"replay_max_position_error_m", positionError},
        {"dented_meshes", dents.compared},
        {"replay_dent_error_m", dents.error},
        {"replay_dents_match", dents.compared > 0 && dents.error <= DentTolerance},
        {"loose_parts", parts.loose},
        {"detached_parts", parts.detached},
        {"replay_parts_match", parts.match},
        {"handoff_position_error_m", handoffPositionError},
        {"handoff_speed_error_kmh", handoffSpeedError},
        {"handoff_damage_kept", handoffDamageKept},
        {"live_restored_error_m", restoredError},
        {"loop_running", loopRan},
        {"loop_count", loops},
        {"slowmo_time_scale", time["slowmo_time_scale"]},
        {"audio_pitch_follows_time", time["audio_pitch_follows_time"]},
        {"lookahead_contact_steps_after_handoff", lookahead.contactStepsAfterHandoff},
        {"lookahead_handoff_before_contact", lookahead.handedBeforeContact},
        {"occupants_replayed", occupantFigures["occupants_replayed"]},
        {"occupants_replay_max_error_m", occupantFigures["occupants_replay_max_error_m"]},
        {"occupants_handed_back", occupantFigures["occupants_handed_back"]},
        {"unbelted_seat_offset_m", occupantFigures["unbelted_seat_offset_m"]},
    };
    result.update(driverFigure->Figures());
    result.update(ReplayScenarioSkidmarks::Figures(skidmarks));
    return result;
}

} // namespace

void RegisterReplayScenario() { Scenarios::Register("replay", &RunReplay); }

} // namespace ob::app
