#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "replay/store/Tavik_ReplayData.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class Tavik_CarControllerV3;

namespace ob {
class Transform;
}

namespace ob::app {

class RigStepLog;

// The replay scenario's check of the driver figure (the Sedan's skinned "Driver"): while the crash
// is recorded it notes each physics step's bone positions in the car's space; during the one-shot
// replay, at every frame that shows a recorded step whose bones the rig read (the first step, then
// one at least every 0.05 s), it compares the replay's bone objects with where the live bones were,
// carried by the recorded car pose.
//
// The replay reads the bones at most every 0.05 s of recording time and moves them evenly between
// two reads, so each replay frame is held to the straight line between the two reads around it.
class ScenarioRig {
public:
    // Starts noting the figure's bones of `car`; throws when the car has no driver figure. Call
    // before the capture starts.
    static std::unique_ptr<ScenarioRig> Watch(Tavik_CarControllerV3& car);
    ~ScenarioRig();

    // One replay frame: `player` is the recorder's player of the car's track, after its apply.
    void CheckReplayFrame(const Tavik_ReplayData::VehiclePlayer& player);
    // "rig_replayed" (the bones follow the recorded poses within 0.01 m at every compared step, with
    // enough steps compared and the head moved by the crash), "rig_bones", "rig_compared_steps",
    // "rig_max_error_m", "rig_head_travel_m".
    nlohmann::json Figures() const;

private:
    ScenarioRig() = default;
    // The replay's bone object of a live bone, or null.
    static const ob::Transform* ShownBone(const Tavik_ReplayData::VehiclePlayer& player, const ob::Transform* bone);
    // A recorded step whose bones the rig read, with where the live bones were in the car.
    struct Read {
        int32_t index = 0;
        std::vector<ob::Vector3> carSpace;
    };
    std::vector<Read> reads;
    std::vector<ob::Ref<ob::Transform>> bones;
    ob::Ref<RigStepLog> log;
    float maxError = 0.0f;
    int compared = 0;
};

} // namespace ob::app
