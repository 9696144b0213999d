// What the tuning panel does to the live car: store, apply, gear ratios and ride height.
#include "vehicle/tuning/CarSettingsManager.h"

#include "core/GameState.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"
#include "platform/core/Time.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/tuning/DataSettings.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr std::string_view LogCategory = "CarSettingsManager";

// The last gear reaches the raised top speed a little below the engine's limit.
constexpr float RevLimiterShare = 0.95f;
// Used for a car without a rev limiter: its last gear is laid out for 500 rpm beyond maxEngineRPM.
constexpr float OverRevRPM = 500.0f;
constexpr float WheelSpeedMargin = 1.05f;

// Stored axles are text.
const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// Null when the wheel is not set or its adapter gives no collider, so callers test the result
// before they touch radius or centre.
Plorin::Rotal::RotalCollider* Rotal(const ob::Ref<Tavik_WheelCollider>& wheel) {
    Tavik_WheelCollider* adapter = wheel.Get();
    return adapter != nullptr ? adapter->wheelCollider() : nullptr;
}

} // namespace

void CarSettingsManager::SaveValues() {
    DataSettings* data = nowCarSettings.Get();
    if (data == nullptr) {
        return;
    }
    if (data->carName.empty()) {
        // Keys without an id would be shared by every id-less car; nothing is stored or applied.
        ob::Log::Error(LogCategory, "{}", StableIdRequired);
        Message("Нужен постоянный идентификатор машины.", StableIdRequired);
        return;
    }
    ChangeHaveCarOnData(true);
    ob::Prefs::SetInt(Key("NowMotorForce"), NowMotorForce);
    ob::Prefs::SetInt(Key("NowMaxSpeed"), NowMaxSpeed);
    ob::Prefs::SetInt(Key("NowBrakeForce"), NowBrakeForce);
    ob::Prefs::SetFloat(Key("NowFrontSuspension"), NowFrontSuspension);
    ob::Prefs::SetFloat(Key("NowBackSuspension"), NowBackSuspension);
    ob::Prefs::SetString(Key("Rear"), TrueFalse(Rear));
    ob::Prefs::SetString(Key("Front"), TrueFalse(Front));
    // Without a store file (no data folder) the values live in memory for this run.
    if (ob::Prefs::IsOpen() && !ob::Prefs::Save()) {
        ob::Log::Warning(LogCategory, "the tuning of '{}' is kept for this run only", data->carName);
    }
    // Reached even when the write to disk failed, so the live car gets the values either way.
    ApplyNowValues();
}

// A car without settings or id skips the store but still gets its drive type; torque, gear ratios
// and ride height are left alone.
void CarSettingsManager::FastApplyRide() {
    if (const DataSettings* data = nowCarSettings.Get(); data != nullptr && !data->carName.empty()) {
        ob::Prefs::SetString(Key("Rear"), TrueFalse(Rear));
        ob::Prefs::SetString(Key("Front"), TrueFalse(Front));
        if (ob::Prefs::IsOpen()) {
            ob::Prefs::Save();
        }
    }
    ApplyDriveType();
}

// With both axles off no branch matches, and the car keeps the drive type it had.
void CarSettingsManager::ApplyDriveType() {
    Tavik_CarControllerV3* car = nowCar.Get();
    if (car == nullptr) {
        return;
    }
    using W = Tavik_CarControllerV3::WheelType;
    if (Front && Rear) {
        car->wheelTypeChoise = W::AWD;
    } else if (Rear) {
        car->wheelTypeChoise = W::RWD;
    } else if (Front) {
        car->wheelTypeChoise = W::FWD;
    }
}

void CarSettingsManager::ApplyNowValues() {
    Tavik_CarControllerV3* car = nowCar.Get();
    const DataSettings* data = nowCarSettings.Get();
    if (car == nullptr || data == nullptr) {
        return;
    }
    car->maxspeed = static_cast<float>(NowMaxSpeed);
    car->brakeTorque = static_cast<float>(NowBrakeForce);
    car->maxEngineTorque = static_cast<float>(NowMotorForce);
    SetGroundValues();
    ChangeRatioFactor();
    ApplyDriveType();
    if (!car->gears.empty()) {
        // At the factory top speed the last gear gets back its own factory limit, which is held
        // apart from defualtMaxSpeed. Otherwise it takes the panel value: 300 on a 240 km/h car
        // sets 300.
        car->gears.back().maxSpeed =
            NowMaxSpeed != data->defualtMaxSpeed ? NowMaxSpeed : data->defualtMaxSpeedOnLastGear;
    }
    ApplyWheels();
}

// Works in two passes: every gear is rebuilt from its factory ratio times one factor, then the
// last gear alone is lowered further if a raised top speed would need too many engine revs.
void CarSettingsManager::ChangeRatioFactor() {
    Tavik_CarControllerV3* car = nowCar.Get();
    const DataSettings* data = nowCarSettings.Get();
    // Gears and factory ratios are paired by index, so lists of different length leave the gearbox
    // untouched.
    if (car == nullptr || data == nullptr || car->gears.empty() ||
        car->gears.size() != data->originalGearsRatio.size()) {
        return;
    }
    const float factor = data->ChangeRatioGear ? GetScaleFactor(static_cast<float>(data->defualtMotorForce),
                                                                static_cast<float>(NowMotorForce))
                                               : 1.0f;
    for (size_t i = 0; i < car->gears.size(); ++i) {
        // Starting from the factory ratio keeps repeated applies from compounding: with a factor
        // of 0.5, a factory 4.0 gives 2.0 each time.
        car->gears[i].maxRatio = factor * data->originalGearsRatio[i];
    }
    if (NowMaxSpeed <= data->defualtMaxSpeed || !(car->finalRatio > 0.0f)) {
        return;
    }
    // The smallest driven wheel turns fastest at a given road speed, so it decides the ratio.
    // Infinity stands for "no wheel found" and is rejected below.
    float radius = std::numeric_limits<float>::infinity();
    auto take = [&radius](const ob::Ref<Tavik_WheelCollider>& wheel) {
        if (const Plorin::Rotal::RotalCollider* c = Rotal(wheel)) {
            radius = std::min(radius, c->radius());
        }
    };
    if (Front) {
        take(car->FrontLeftWheelCollider);
        take(car->FrontRightWheelCollider);
    }
    if (Rear) {
        take(car->RearLeftWheelCollider);
        take(car->RearRightWheelCollider);
        for (const ob::Ref<Tavik_WheelCollider>& extra : car->ExtraRearWheelsCollider) {
            take(extra);
        }
    }
    if (!(radius > 0.0f) || !std::isfinite(radius)) {
        return;
    }
    const float target = car->useRevLimiter ? RevLimiterShare * car->maxEngineRPM : car->maxEngineRPM + OverRevRPM;
    // km/h to m/s, to metres per minute, to turns per minute, plus 5%. For 300 km/h and a 0.35 m
    // radius: 83.3 m/s, 5000 m/min, about 2274 rpm, about 2387 with the margin.
    const float wheelRPM =
        static_cast<float>(NowMaxSpeed) / 3.6f * 60.0f / (2.0f * std::numbers::pi_v<float> * radius) * WheelSpeedMargin;
    Tavik_CarControllerV3::Gear& last = car->gears.back();
    // Engine rpm is wheel rpm times gear ratio times finalRatio, solved here for the gear. With a
    // target of 6650, a finalRatio of 4 and 2387 wheel rpm the cap is about 0.70; a last gear
    // already below it stays.
    last.maxRatio = std::min(last.maxRatio, target / (car->finalRatio * wheelRPM));
}

void CarSettingsManager::ApplyWheels() {
    // Running transitions are stopped first; otherwise an old and a new one would both write the
    // same wheel centres each frame.
    if (frontCorutine) {
        StopRoutine(frontCorutine);
        frontCorutine = {};
    }
    if (backCorutine) {
        StopRoutine(backCorutine);
        backCorutine = {};
    }
    Tavik_CarControllerV3* car = nowCar.Get();
    if (car == nullptr) {
        return;
    }
    const Plorin::Rotal::RotalCollider* frontLeft = Rotal(car->FrontLeftWheelCollider);
    const Plorin::Rotal::RotalCollider* rearLeft = Rotal(car->RearLeftWheelCollider);
    if (frontLeft != nullptr) {
        // Starts from the left wheel's present centre, so an interrupted move goes on without a
        // jump. Higher panel values lower the centre: 2.5 gives 0, 6 gives about -0.27 and 0 gives
        // about 0.2.
        frontCorutine = StartRoutine(SuspensionTransition(true, frontLeft->center.y,
                                                          (NeutralSuspension - NowFrontSuspension) / SuspensionScale));
    }
    if (rearLeft != nullptr) {
        backCorutine = StartRoutine(
            SuspensionTransition(false, rearLeft->center.y, (NeutralSuspension - NowBackSuspension) / SuspensionScale));
    }
}

ob::Routine CarSettingsManager::SuspensionTransition(bool front, float start, float end) {
    float elapsed = 0.0f;
    // The car it began on: a car that wakes meanwhile (a respawn) starts its own transitions.
    const ob::Ref<Tavik_CarControllerV3> target = nowCar;
    auto set = [&target, front](float y) {
        Tavik_CarControllerV3* car = target.Get();
        if (car == nullptr) {
            return;
        }
        for (const ob::Ref<Tavik_WheelCollider>* wheel :
             {front ? &car->FrontLeftWheelCollider : &car->RearLeftWheelCollider,
              front ? &car->FrontRightWheelCollider : &car->RearRightWheelCollider}) {
            if (Plorin::Rotal::RotalCollider* c = Rotal(*wheel)) {
                // Sets the whole centre, so x and z become 0; both wheels of the axle get the
                // height that was read from the left one.
                c->center = ob::Vector3(0.0f, y, 0.0f);
            }
        }
    };
    // Linear over game time: from 0 to -0.2, a quarter of a second in gives -0.05. The last frame
    // may step past the end, so the exact end value is set after the loop.
    while (elapsed < SuspensionTransitionSeconds) {
        set(start + (end - start) * ob::Mathf::Clamp01(elapsed / SuspensionTransitionSeconds));
        co_await ob::WaitNextFrame{};
        elapsed += ob::Time::DeltaTime();
    }
    set(end);
}
