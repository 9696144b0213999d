/*
 * Seats a belted and an unbelted occupant in the crashing car, drives it into a wall, and measures
 * whether a replay shows and then hands back what the live occupants did. SetUpReplayOccupants has
 * to run before the capture, because it puts the watch on the recorder's object and notes the
 * seated poses. After that the watch follows the recorder's mode by itself: a routine stores
 * samples while it records, and LateUpdate compares against them while it plays and once when
 * playing stops. BrakeIntoWall supplies the motion through engine ticks, and ReplayOccupantFigures
 * turns the watch's tallies into JSON.
 */
#include "app/ReplayScenario_Occupants.h"

#include "app/CrashRecording.h"
#include "app/ScenarioCars.h"
#include "core/GameState.h"
#include "occupants/CarRagdollController.h"
#include "occupants/SeatScript.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayMannequin.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace ob::app {

namespace {

using namespace ScenarioCars;
using Mode = Tavik_RecorderBase::Mode;

// Slot numbers in the car's seat component. SetUpReplayOccupants also derives the expected belt
// state from them, so the two must differ.
constexpr int BeltedSeat = 1;
constexpr int UnbeltedSeat = 2;
// The occupants settle into their seats before anything is recorded, seconds.
constexpr double SeatSettleSeconds = 1.0;
// The run-up: the car gathers speed at this rate, m/s² (the occupants ride along), holds the crash
// speed, and is braked hard this far short of the wall (nose to wall, m).
constexpr float RunUpAcceleration = 10.0f;
// Measured from the nose: with the offset below, braking starts once the car's root is 6.0 + 2.3 =
// 8.3 m from the wall.
constexpr float BrakeMetres = 6.0f;
// The Sedan's root to its nose, m.
constexpr float NoseOffset = 2.3f;
// Replayed and handed-back poses within this of the live ones, m; velocities within this, m/s
// (a held pose may differ from a later sample by up to 0.05 m/s).
constexpr float PoseTolerance = 0.01f;
// HandedBack applies this limit to angular velocities as well.
constexpr float VelocityTolerance = 0.1f;
// An occupant farther than this from its seat (car space, m) was thrown about.
constexpr float ThrownMetres = 0.2f;

} // namespace

// On the crashing car's recorder object: samples and compares the occupants (see the header).
class ReplayOccupantWatch : public Behaviour {
    OB_COMPONENT(ReplayOccupantWatch)
public:
    // One body at one physics step. The defaults double as the entry for a body that no longer
    // exists, which keeps the list in step with Occupant::bodies.
    struct BodySample {
        Vector3 position{0.0f}; // world
        Vector3 velocity{0.0f};
        Vector3 angularVelocity{0.0f};
        // When set, both velocities are stored as zero and the hand-back check skips them.
        bool kinematic = true;
        Vector3 rootPosition{0.0f}; // in the root's space
        Quaternion rootRotation{1.0f, 0.0f, 0.0f, 0.0f};
    };
    // The world-space values serve the hand-back check; the car-space and root-space ones serve
    // the frame-by-frame comparison, where the car may stand anywhere.
    struct Sample {
        float time = 0.0f; // recording time, s
        Vector3 root{0.0f};
        // The root in the car's space, as a replay carries it with the car.
        Vector3 carPosition{0.0f};
        Quaternion carRotation{1.0f, 0.0f, 0.0f, 0.0f};
        // Entry i belongs to Occupant::bodies[i]; LiveAt, CompareShown and HandedBack index both
        // lists together.
        std::vector<BodySample> bodies;
        bool isStatic = false;
        bool belt = false;
    };
    struct Occupant {
        Ref<GameObject> root;
        Ref<SeatScript> seat;
        std::vector<Ref<Rigidbody>> bodies;
        Vector3 seatedLocal{0.0f}; // root in car space when seated
        std::vector<Sample> samples;
        float seatOffset = 0.0f;  // farthest from the seat during the capture, m
        float replayError = 0.0f; // farthest off the live pose during the first replay, m
        // Replay frames really compared. Without this count, a replay that was never looked at
        // would pass on its untouched error of zero.
        int comparedFrames = 0;
        bool handedBack = false;
    };
    // Moves forward only, so a later replay or capture changes none of the results.
    enum class Phase { Capturing, Replaying, Done };

    // Filled in after the component has been added, so code that runs from the engine has to cope
    // with null here.
    Tavik_Recorder* recorder = nullptr;
    Tavik_CarControllerV3* car = nullptr;
    std::vector<Occupant> occupants;
    Phase phase = Phase::Capturing;
    bool handbackMeasured = false;

    void OnEnable() override { StartRoutine(SampleAfterSteps()); }

    // Follows the recorder's mode. Running late in the frame lets it see the poses that the
    // frame's update has set.
    void LateUpdate() override {
        if (recorder == nullptr) {
            return;
        }
        // No return here: the frame in which playing is first noticed goes on to be compared as
        // well.
        if (phase == Phase::Capturing && recorder->mode == Mode::Play) {
            phase = Phase::Replaying;
        }
        if (phase != Phase::Replaying) {
            return;
        }
        if (recorder->mode == Mode::Play) {
            for (Occupant& occupant : occupants) {
                CompareShown(occupant, recorder->playbackTime);
            }
            return;
        }
        // The one-shot ended in this frame's update: the hand-back is what physics starts from.
        for (Occupant& occupant : occupants) {
            occupant.handedBack = HandedBack(occupant);
        }
        handbackMeasured = true;
        phase = Phase::Done;
    }

private:
    // Never finishes by itself; outside the capture it wakes after a physics step and does
    // nothing. It waits before it samples, so a pose is read after a step, not before one.
    Routine SampleAfterSteps() {
        for (;;) {
            co_await WaitFixedStep{};
            if (phase == Phase::Capturing && recorder != nullptr && recorder->mode == Mode::Record) {
                // Game time becomes time since the capture began, the scale on which playbackTime
                // is later looked up in the samples.
                const float time = static_cast<float>(Time::FixedTime() - recorder->captureStart);
                for (Occupant& occupant : occupants) {
                    Capture(occupant, time);
                }
            }
        }
    }

    // A simulated body is read from its physics pose, a kinematic one from its transform. Capture
    // and HandedBack both come through here, so recorded and returned body positions are read the
    // same way.
    static Vector3 PositionOf(const Rigidbody& body) {
        return body.IsKinematic() ? body.GetTransform()->GetPosition() : body.GetPosition();
    }
    // Has to choose the source as PositionOf does, since Capture joins the two into one pose.
    static Quaternion RotationOf(const Rigidbody& body) {
        return body.IsKinematic() ? body.GetTransform()->GetRotation() : body.GetRotation();
    }

    // Appends one sample, or none when the root or seat is gone. The root is expressed relative to
    // the car and the bodies relative to the root, so LiveAt can rebuild them on a car that has
    // moved.
    void Capture(Occupant& occupant, float time) const {
        const GameObject* root = occupant.root.Get();
        const SeatScript* seat = occupant.seat.Get();
        if (root == nullptr || seat == nullptr) {
            return;
        }
        Sample sample;
        sample.time = time;
        const Rigidbody* rootBody = root->GetComponent<Rigidbody>();
        sample.root = rootBody != nullptr ? PositionOf(*rootBody) : root->GetTransform()->GetPosition();
        const Quaternion rootRotation =
            rootBody != nullptr ? RotationOf(*rootBody) : root->GetTransform()->GetRotation();
        if (car != nullptr) {
            const Rigidbody* carBody = car->rigid.Get();
            const Transform* carTransform = car->GetTransform();
            const Vector3 carPosition = carBody != nullptr ? PositionOf(*carBody) : carTransform->GetPosition();
            const Quaternion carRotation = carBody != nullptr ? RotationOf(*carBody) : carTransform->GetRotation();
            // The inverse of the TransformPoint call in LiveAt: subtract position, undo rotation,
            // divide by scale. With an unrotated car at z = 10, scale 2 on each axis, and the root
            // at z = 14, the stored z is (14 - 10) / 2 = 2.
            sample.carPosition =
                Quat::Inverse(carRotation) * (sample.root - carPosition) / carTransform->GetLossyScale();
            sample.carRotation = Quat::Inverse(carRotation) * rootRotation;
        }
        sample.isStatic = seat->NowStatic;
        sample.belt = seat->isBelt;
        // An entry is pushed even for a missing body; skipping it would shift the indices of those
        // after it.
        for (const Ref<Rigidbody>& entry : occupant.bodies) {
            BodySample body;
            if (const Rigidbody* rb = entry.Get()) {
                body.position = PositionOf(*rb);
                body.kinematic = rb->IsKinematic();
                body.velocity = body.kinematic ? Vector3(0.0f) : rb->GetVelocity();
                body.angularVelocity = body.kinematic ? Vector3(0.0f) : rb->GetAngularVelocity();
                // No scale is divided out, and LiveAt applies none when it turns this back into a
                // world position.
                body.rootPosition = Quat::Inverse(rootRotation) * (body.position - sample.root);
                body.rootRotation = Quat::Inverse(rootRotation) * RotationOf(*rb);
            }
            sample.bodies.push_back(body);
        }
        occupant.samples.push_back(std::move(sample));
        if (car != nullptr) {
            // Keeps the peak, not the final distance, so an occupant thrown forward that falls
            // back into its seat still counts as thrown.
            occupant.seatOffset =
                std::max(occupant.seatOffset,
                         Vec3::Distance(car->GetTransform()->InverseTransformPoint(root->GetTransform()->GetPosition()),
                                        occupant.seatedLocal));
        }
    }

    // Where the live samples around recording time `time` put the root and the bodies on the car as
    // it stands now: the root blended in the car's space, each body in the root's space, as a replay
    // carries them between two recorded steps.
    void LiveAt(const Occupant& occupant, float time, Vector3& root, std::vector<Vector3>& bodies) const {
        // Must not be empty, or size() - 1 below would wrap round; CompareShown tests this before
        // it calls.
        const std::vector<Sample>& s = occupant.samples;
        // Finds the first sample at or after `time`. With samples at 0.00, 0.02 and 0.04 s and a
        // time of 0.03, next is 2, a is the 0.02 sample, b the 0.04 one, and u is 0.5. Before the
        // first sample or past the last, a and b are the same sample, the span is zero and that
        // pose is held.
        size_t next = 0;
        while (next < s.size() && s[next].time < time) {
            ++next;
        }
        const Sample& b = s[std::min(next, s.size() - 1)];
        const Sample& a = s[next == 0 ? 0 : std::min(next - 1, s.size() - 1)];
        const float span = b.time - a.time;
        const float u = span > 0.0f ? std::clamp((time - a.time) / span, 0.0f, 1.0f) : 0.0f;
        const Transform* carTransform = car->GetTransform();
        root = carTransform->TransformPoint(Vec3::Lerp(a.carPosition, b.carPosition, u));
        // Uses the car's present rotation, not a recorded one, so an error in the car's own replay
        // is not charged to the occupant.
        const Quaternion rotation = carTransform->GetRotation() * Quat::Slerp(a.carRotation, b.carRotation, u);
        bodies.clear();
        for (size_t i = 0; i < a.bodies.size(); ++i) {
            bodies.push_back(root + rotation * Vec3::Lerp(a.bodies[i].rootPosition, b.bodies[i].rootPosition, u));
        }
    }

    // Raises the occupant's replayError to the worst distance in this frame, over the root and its
    // bodies. The maximum is kept across frames, so one bad frame decides the result.
    void CompareShown(Occupant& occupant, float time) const {
        const GameObject* root = occupant.root.Get();
        if (root == nullptr || car == nullptr || occupant.samples.empty()) {
            // One metre is far above PoseTolerance, so a frame that cannot be compared fails the
            // replay instead of passing unnoticed.
            occupant.replayError = std::max(occupant.replayError, 1.0f);
            return;
        }
        Vector3 liveRoot(0.0f);
        std::vector<Vector3> liveBodies;
        LiveAt(occupant, time, liveRoot, liveBodies);
        float error = Vec3::Distance(root->GetTransform()->GetPosition(), liveRoot);
        for (size_t i = 0; i < occupant.bodies.size(); ++i) {
            if (const Rigidbody* body = occupant.bodies[i].Get()) {
                // Reads the transform even for a simulated body, because the question here is what
                // the frame shows.
                error = std::max(error, Vec3::Distance(body->GetTransform()->GetPosition(), liveBodies[i]));
            }
        }
        occupant.replayError = std::max(occupant.replayError, error);
        ++occupant.comparedFrames;
    }

    // True when the occupant matches the last captured sample in root position, seat flags and
    // bodies. A root that still counts as playing, or a lack of samples, gives false.
    static bool HandedBack(const Occupant& occupant) {
        const GameObject* root = occupant.root.Get();
        const SeatScript* seat = occupant.seat.Get();
        if (root == nullptr || seat == nullptr || occupant.samples.empty() || Tavik_ReplayMannequin::IsPlaying(root)) {
            return false;
        }
        const Sample& last = occupant.samples.back();
        if (Vec3::Distance(root->GetTransform()->GetPosition(), last.root) > PoseTolerance ||
            seat->NowStatic != last.isStatic || seat->isBelt != last.belt) {
            return false;
        }
        for (size_t i = 0; i < occupant.bodies.size(); ++i) {
            const Rigidbody* body = occupant.bodies[i].Get();
            const BodySample& recorded = last.bodies[i];
            // The null test comes first because the later terms dereference the body. A body that
            // has disappeared fails the check.
            if (body == nullptr || body->IsKinematic() != recorded.kinematic ||
                Vec3::Distance(PositionOf(*body), recorded.position) > PoseTolerance) {
                return false;
            }
            if (!recorded.kinematic &&
                (Vec3::Distance(body->GetVelocity(), recorded.velocity) > VelocityTolerance ||
                 Vec3::Distance(body->GetAngularVelocity(), recorded.angularVelocity) > VelocityTolerance)) {
                return false;
            }
        }
        return true;
    }
};

namespace {

// The scene's occupant panel, built on a canvas of its own when the scene has none.
CarRagdollController& Panel() {
    // An existing panel is used as it is; otherwise one is built, and failure to build it throws.
    if (CarRagdollController* panel = CarRagdollController::Find()) {
        return *panel;
    }
    Canvas* canvas = DefaultControls::CreateCanvas("Occupant Panel Canvas", {1920.0f, 1080.0f});
    CarRagdollController* panel = CarRagdollController::BuildPanel(*canvas->GetTransform());
    if (panel == nullptr) {
        throw std::runtime_error("the occupant panel could not be built");
    }
    return *panel;
}

} // namespace

// The order matters: the panel must have started before its switch is used, the switch must be set
// before the occupants spawn, and they must have settled before their seated poses are noted.
ReplayOccupantWatch& SetUpReplayOccupants(Engine& engine, CrashRecording& stage) {
    Tavik_CarControllerV3& car = *stage.crashing;
    CarRagdollController& panel = Panel();
    // The panel starts a fresh scene static when it starts; the player's switch comes after that.
    engine.Tick(FrameSeconds);
    panel.ToggleStatic(true);
    // The flag is read back because the thrown-occupant figure needs occupants that can move.
    if (GameState::Scene().StaticRagdolls) {
        throw std::runtime_error("the panel's toggle did not switch to movable occupants");
    }
    auto* seats = car.GetGameObject()->GetComponent<VechileDataRagDoll>();
    if (seats == nullptr) {
        throw std::runtime_error("the crashing car carries no seats");
    }
    // Pairs of seat number and belt: seat 1 belted, seat 2 not. The loop below confirms both.
    panel.SilentSpawn({{BeltedSeat, true}, {UnbeltedSeat, false}}, seats);
    Settle(engine, SeatSettleSeconds);

    auto* watch = stage.recorder->GetGameObject()->AddComponent<ReplayOccupantWatch>();
    watch->recorder = stage.recorder;
    watch->car = &car;
    for (int index : {BeltedSeat, UnbeltedSeat}) {
        GameObject* occupant = seats->Slot(index)->Get();
        SeatScript* seat = occupant != nullptr ? occupant->GetComponent<SeatScript>() : nullptr;
        if (seat == nullptr) {
            throw std::runtime_error("seat " + std::to_string(index) + " stayed empty");
        }
        if (seat->isBelt != (index == BeltedSeat)) {
            throw std::runtime_error("seat " + std::to_string(index) + " has the wrong belt");
        }
        ReplayOccupantWatch::Occupant watched;
        watched.root = occupant;
        watched.seat = seat;
        // The order found here is fixed for the whole run and becomes the body index in each
        // sample.
        for (Rigidbody* body : occupant->GetComponentsInChildren<Rigidbody>(true)) {
            watched.bodies.emplace_back(body);
        }
        // Taken after settling, so seatOffset counts only movement away from the settled pose.
        watched.seatedLocal = car.GetTransform()->InverseTransformPoint(occupant->GetTransform()->GetPosition());
        watch->occupants.push_back(std::move(watched));
    }
    return *watch;
}

// Expects a car with no damage yet: allDamage above zero ends the loop before the first tick.
void BrakeIntoWall(Engine& engine, CrashRecording& stage) {
    Tavik_CarControllerV3& car = *stage.crashing;
    const float wallZ = stage.world.wallFace.z;
    // Measured along world z alone, so the car has to approach the wall towards +z. With the wall
    // at z = 50 and the root at 42, the gap is 50 - (42 + 2.3) = 5.7 m, which is inside
    // BrakeMetres.
    auto gap = [&] { return wallZ - (car.GetTransform()->GetPosition().z + NoseOffset); };
    // From km/h to m/s: 36 km/h would be 10 m/s.
    const float target = CrashRecording::CrashSpeedKmh / 3.6f;
    float speed = 0.0f;
    bool braking = false;
    for (double t = 0.0; t < LongestDriveSeconds && car.allDamage == 0.0f; t += FrameSeconds) {
        // Happens once; the keys then stay down through the impact until the loop has ended.
        if (!braking && gap() <= BrakeMetres) {
            braking = true;
            Input::InjectKey(KeyCode::DownArrow, true);
            Input::InjectKey(KeyCode::Space, true);
        }
        if (!braking) {
            // Velocity is imposed each tick only up to the braking point. Going on after it would
            // overwrite the slowing that throws the occupants forward. At 10 m/s², reaching 20 m/s
            // would take 2 s and about 20 m.
            speed = std::min(target, speed + RunUpAcceleration * static_cast<float>(FrameSeconds));
            car.rigid->SetVelocity(car.GetTransform()->Forward() * speed);
            car.rigid->SetAngularVelocity(Vector3(0.0f));
        }
        engine.Tick(FrameSeconds);
    }
    // Released ahead of the damage test, so the keys do not stay down when that test throws.
    Input::InjectKey(KeyCode::DownArrow, false);
    Input::InjectKey(KeyCode::Space, false);
    if (car.allDamage == 0.0f) {
        throw std::runtime_error("the car never hit the wall");
    }
}

nlohmann::json ReplayOccupantFigures(const ReplayOccupantWatch& watch) {
    bool tracked = false;
    if (watch.recorder != nullptr && watch.recorder->recorded != nullptr && watch.recorder->recorded->data) {
        const auto& mannequins = watch.recorder->recorded->data->Mannequins;
        // all_of is true for an empty list; `compared` and `handedBack` start false in that case,
        // so a watch without occupants still fails.
        tracked = std::all_of(watch.occupants.begin(), watch.occupants.end(), [&](const auto& occupant) {
            return std::any_of(mannequins.begin(), mannequins.end(),
                               [&](const auto& track) { return track->Source == occupant.root; });
        });
    }
    float replayError = 0.0f;
    bool compared = !watch.occupants.empty();
    bool handedBack = watch.handbackMeasured && !watch.occupants.empty();
    float unbeltedOffset = 0.0f;
    for (const ReplayOccupantWatch::Occupant& occupant : watch.occupants) {
        replayError = std::max(replayError, occupant.replayError);
        compared = compared && occupant.comparedFrames > 0;
        handedBack = handedBack && occupant.handedBack;
        // The belt state comes from the first sample, so a change later in the crash does not
        // alter which occupant is measured. With no unbelted occupant the offset stays 0 and
        // occupants_replayed is false.
        if (occupant.seat && !occupant.samples.empty() && !occupant.samples.front().belt) {
            unbeltedOffset = std::max(unbeltedOffset, occupant.seatOffset);
        }
    }
    return nlohmann::json{
        {"occupants_replayed", tracked && compared && replayError <= PoseTolerance && unbeltedOffset > ThrownMetres},
        {"occupants_replay_max_error_m", replayError},
        {"occupants_handed_back", handedBack},
        {"unbelted_seat_offset_m", unbeltedOffset},
    };
}

} // namespace ob::app
