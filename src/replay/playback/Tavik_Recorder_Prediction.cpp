#include "replay/playback/Tavik_Recorder.h"

#include "occupants/ManController.h"
#include "platform/core/Time.h"
#include "replay/playback/Tavik_ReplayData_Player.h"
#include "replay/playback/VehicleReplayPrediction.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>

namespace {

// Ends a prediction pass on every way out of one player's tests, a throwing test included.
struct PredictionPass {
    VehicleReplayPrediction& prediction;
    explicit PredictionPass(VehicleReplayPrediction& value) : prediction(value) { prediction.BeginPass(); }
    ~PredictionPass() { prediction.EndPass(); }
    PredictionPass(const PredictionPass&) = delete;
    PredictionPass& operator=(const PredictionPass&) = delete;
};

} // namespace

void Tavik_Recorder::ResetCollisionPrediction() {
    if (collisionPrediction == nullptr) {
        collisionPrediction = std::make_unique<VehicleReplayPrediction>();
    }
    collisionPrediction->Reset(carController.Get());
}

bool Tavik_Recorder::PredictVehicleCollision(float horizon) {
    if (IsTakenOver() || mode != Mode::Play || players.empty() || collisionPrediction == nullptr ||
        playbackData == nullptr || ob::Time::TimeScale() <= 0.0f) {
        return false;
    }
    horizon = std::min(horizon, playbackData->Duration() - playbackTime);
    if (!(horizon > 0.0f)) {
        return false;
    }
    const float target = playbackTime + horizon;
    for (const auto& entry : players) {
        const auto* player = dynamic_cast<const Tavik_ReplayData::VehiclePlayer*>(entry.get());
        auto* recorder = player != nullptr ? dynamic_cast<Tavik_Recorder*>(player->Recorder()) : nullptr;
        // Only this car's track and the tracks of cars whose own loops run inside the group look
        // ahead: the other cars of a group crash as they were recorded.
        if (recorder == nullptr || (recorder != this && !recorder->IsLooping()) ||
            recorder->collisionPrediction == nullptr) {
            continue;
        }
        ob::Vector3 position;
        ob::Quaternion rotation;
        if (!player->TryPredictionPose(playbackTime, target, position, rotation)) {
            continue;
        }
        // A stop inside the interrupt may destroy or reset the predictor: the hit is acted on
        // after the pass has ended.
        const Tavik_CarControllerV3* hitCar = nullptr;
        bool hitDummy = false;
        {
            VehicleReplayPrediction& prediction = *recorder->collisionPrediction;
            PredictionPass pass(prediction);
            ob::Collider* hit = nullptr;
            float fraction = 0.0f;
            for (const ob::Ref<Tavik_CarControllerV3>& ref : Tavik_CarControllerV3::ActiveVehicles()) {
                Tavik_CarControllerV3* car = ref.Get();
                if (recorder->CanCollideWith(car) &&
                    prediction.Predict(car, position, rotation, horizon, hit, fraction)) {
                    hitCar = car;
                    break;
                }
            }
            if (hitCar == nullptr) {
                for (const ob::Ref<ManController>& ref : ManController::ActiveControllers()) {
                    if (prediction.Predict(ref.Get(), position, rotation, horizon, hit, fraction)) {
                        hitDummy = true;
                        break;
                    }
                }
            }
        }
        if (hitCar != nullptr || hitDummy) {
            recorder->InterruptVehiclePlayback(hitCar, "predicted collision");
            return true;
        }
    }
    return false;
}
