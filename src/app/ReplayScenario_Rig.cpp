#include "app/ReplayScenario_Rig.h"

#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/playback/Tavik_ReplayData_Player.h"
#include "replay/playback/Tavik_ReplayRig.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ob::app {

namespace {
// The replay shows the recorded bones within this, m.
constexpr float BoneTolerance = 0.01f;
// A logged step is a recorded one when their times are this close, s.
constexpr float SameInstant = 1e-4f;
// Fewest recorded steps compared, and the least the head must have moved in the car for the check
// to mean something, m.
constexpr int FewestCompared = 20;
constexpr float LeastHeadTravel = 0.03f;
} // namespace

// Notes, at every physics step, the car-space positions of the watched bones as the step's capture
// reads them: made after the car, so it runs after the figure's sway in each step, and the capture
// follows the step.
class RigStepLog : public Behaviour {
    OB_COMPONENT(RigStepLog)
public:
    RigStepLog() = default;
    RigStepLog(const RigStepLog& other) = default;

    struct Step {
        double time = 0.0; // game time, s
        std::vector<Vector3> carSpace;
    };
    Ref<Transform> car;
    std::vector<Ref<Transform>> bones;
    std::vector<Step> steps;

    void FixedUpdate() override {
        const Transform* carTransform = car.Get();
        if (carTransform == nullptr) {
            return;
        }
        Step step;
        step.time = Time::GameTime();
        for (const Ref<Transform>& bone : bones) {
            step.carSpace.push_back(bone.Get() != nullptr ? carTransform->InverseTransformPoint(bone->GetPosition())
                                                          : Vector3(0.0f));
        }
        steps.push_back(std::move(step));
    }
    const Step* At(double time) const {
        const auto it = std::lower_bound(steps.begin(), steps.end(), time - SameInstant,
                                         [](const Step& step, double at) { return step.time < at; });
        return it != steps.end() && std::fabs(it->time - time) <= SameInstant ? &*it : nullptr;
    }
};

std::unique_ptr<ScenarioRig> ScenarioRig::Watch(Tavik_CarControllerV3& car) {
    Transform* driver = car.GetTransform()->Find("Driver");
    auto* renderer = driver != nullptr ? driver->GetGameObject()->GetComponent<SkinnedMeshRenderer>() : nullptr;
    if (renderer == nullptr || renderer->bones.empty()) {
        throw std::runtime_error("the car has no skinned driver figure");
    }
    std::unique_ptr<ScenarioRig> rig(new ScenarioRig());
    auto* log = GameObject::Create("Driver figure log")->AddComponent<RigStepLog>();
    log->car = car.GetTransform();
    for (const Ref<Transform>& bone : renderer->bones) {
        rig->bones.push_back(bone);
        log->bones.push_back(bone);
    }
    rig->log = log;
    return rig;
}

ScenarioRig::~ScenarioRig() {
    if (RigStepLog* watcher = log.Get()) {
        Destroy(watcher->GetGameObject());
    }
}

void ScenarioRig::CheckReplayFrame(const Tavik_ReplayData::VehiclePlayer& player) {
    RigStepLog* watcher = log.Get();
    const Tavik_ReplayData::Vehicle* track = player.track.get();
    if (watcher == nullptr || track == nullptr || player.LastFrame() < 0 || track->Frames.Count() == 0) {
        return;
    }
    if (reads.empty()) {
        // Only the capture's steps count: the log ends with the replay. The rig read the first step,
        // then the first one at least the interval after the last read.
        watcher->SetEnabled(false);
        float readAt = -INFINITY;
        for (int32_t i = 0; i < track->Frames.Count(); ++i) {
            const float time = track->Frames.Item(i).Time;
            if (i > 0 && time < readAt + Tavik_ReplayRig::CaptureInterval) {
                continue;
            }
            readAt = time;
            if (const RigStepLog::Step* step = watcher->At(player.recording->CaptureOrigin() + time)) {
                reads.push_back({i, step->carSpace});
            }
        }
        if (reads.empty()) {
            return;
        }
    }
    // Between two reads the rig shows its bones moving evenly from one to the other (a chord of
    // what a turning bone sweeps, well within the tolerance over one read interval); after the last
    // read it holds.
    const Tavik_ReplayData::Player::PlaybackSample& sample = player.LastSample();
    const float position = static_cast<float>(sample.Index) + sample.Blend;
    auto after = std::upper_bound(reads.begin(), reads.end(), position,
                                  [](float at, const Read& read) { return at < static_cast<float>(read.index); });
    if (after == reads.begin()) {
        return;
    }
    const Read& from = *std::prev(after);
    const Read& to = after != reads.end() ? *after : from;
    const float span = static_cast<float>(to.index - from.index);
    const float u = span > 0.0f ? std::clamp((position - static_cast<float>(from.index)) / span, 0.0f, 1.0f) : 0.0f;
    const Tavik_ReplayData::Frame& a = track->Frames.Item(sample.Index);
    const Tavik_ReplayData::Frame& b = track->Frames.Item(sample.Next);
    const Vector3 carPosition = Vec3::Lerp(a.Pose.position, b.Pose.position, sample.Blend);
    const Quaternion carRotation = Quat::Slerp(a.Pose.rotation, b.Pose.rotation, sample.Blend);
    const Vector3 carScale = Vec3::Lerp(a.Scale, b.Scale, sample.Blend);
    bool any = false;
    for (size_t bone = 0; bone < bones.size(); ++bone) {
        const Transform* shown = ShownBone(player, bones[bone].Get());
        if (shown == nullptr) {
            continue;
        }
        const Vector3 local = Vec3::Lerp(from.carSpace[bone], to.carSpace[bone], u);
        const Vector3 expected = carPosition + carRotation * (carScale * local);
        maxError = std::max(maxError, Vec3::Distance(shown->GetPosition(), expected));
        any = true;
    }
    compared += any ? 1 : 0;
}

const Transform* ScenarioRig::ShownBone(const Tavik_ReplayData::VehiclePlayer& player, const Transform* bone) {
    const Tavik_ReplayData::Vehicle& track = *player.track;
    for (size_t r = 0; r < track.Rigs.size() && r < player.RigPlayers().size(); ++r) {
        const auto* rig = dynamic_cast<const Tavik_ReplayRig*>(track.Rigs[r].get());
        int32_t node = -1;
        if (rig != nullptr && player.RigPlayers()[r] != nullptr && rig->TryGetIndex(bone, node)) {
            return player.RigPlayers()[r]->Bones[static_cast<size_t>(node)].Get();
        }
    }
    return nullptr;
}

nlohmann::json ScenarioRig::Figures() const {
    float headTravel = 0.0f;
    if (const RigStepLog* watcher = log.Get(); watcher != nullptr && !watcher->steps.empty()) {
        // The head is the figure's third bone; the greatest distance from where it started.
        const size_t head = std::min<size_t>(2, bones.size() - 1);
        for (const RigStepLog::Step& step : watcher->steps) {
            headTravel =
                std::max(headTravel, Vec3::Distance(step.carSpace[head], watcher->steps.front().carSpace[head]));
        }
    }
    return {
        {"rig_replayed", compared >= FewestCompared && maxError <= BoneTolerance && headTravel >= LeastHeadTravel},
        {"rig_bones", bones.size()},
        {"rig_compared_steps", compared},
        {"rig_max_error_m", maxError},
        {"rig_head_travel_m", headTravel},
    };
}

} // namespace ob::app
