/*
 * Feeds the HUD gauges from the player car. Each Update asks FollowedCar for a car, shows or hides
 * the optional gauges, copies the car's state into the public fields, and then works out the
 * needle angles and turns the needles. With no car to follow it returns before any of this, so the
 * fields, gauges and needles keep their last state.
 */
#include "vehicle/dashboard/Tavik_DashboardInputs.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"

namespace {

// The comparison limits SetActive to real changes, although this runs every frame.
void ShowWhile(ob::GameObject* gauge, bool shown) {
    if (gauge != nullptr && gauge->ActiveSelf() != shown) {
        gauge->SetActive(shown);
    }
}

// Turns the needle clockwise by `angle` degrees about its local z, keeping its x and y.
void Turn(ob::GameObject* needle, float angle) {
    if (needle == nullptr) {
        return;
    }
    ob::Transform* t = needle->GetTransform();
    ob::Vector3 euler = t->GetLocalEulerAngles();
    euler.z = -angle;
    t->SetLocalEulerAngles(euler);
}

} // namespace

Tavik_Settings* Tavik_DashboardInputs::Settings() {
    // A null result is not final: the lookup is repeated on the next call until it yields
    // settings.
    if (TavikSettingsInstance == nullptr) {
        TavikSettingsInstance = Tavik_Settings::Instance();
    }
    return TavikSettingsInstance.get();
}

Tavik_CarControllerV3* Tavik_DashboardInputs::FollowedCar() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    Tavik_CarControllerV3* car = manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
    if (car == nullptr) {
        return nullptr;
    }
    // A running replay is enough by itself; canControl and externalController count only without
    // one.
    return car->ReplayActive() || (car->canControl && !car->externalController) ? car : nullptr;
}

void Tavik_DashboardInputs::Update() {
    Tavik_CarControllerV3* car = FollowedCar();
    if (car == nullptr) {
        return;
    }
    ShowWhile(NOSGauge.Get(), car->useNOS);
    ShowWhile(turboGauge.Get(), car->useTurbo);
    ShowWhile(heatGauge.Get(), car->useEngineHeat);
    ShowWhile(fuelGauge.Get(), car->useFuelConsumption);

    RPM = car->engineRPM;
    KMH = car->speed;
    direction = car->direction;
    Gear = static_cast<float>(car->currentGear);
    changingGear = car->changingGear;
    NGear = car->NGear;
    ABS = car->ABSAct;
    ESP = car->ESPAct;
    Park = car->handbrakeInput > ParkInput;
    Headlights = car->lowBeamHeadLightsOn || car->highBeamHeadLightsOn;
    indicators = car->indicatorsOn;

    const Tavik_Settings* settings = Settings();
    const bool mph = settings != nullptr && settings->units == Tavik_Settings::Units::MPH;
    // 3000 rpm / 50 turns the needle 60°.
    RPMNeedleRotation = car->engineRPM / RPMPerDegree;
    // 100 km/h gives 100°, or 62° with MPH units; the KMH field stays in km/h either way.
    KMHNeedleRotation = mph ? car->speed * MilesPerKilometre : car->speed;
    // A boost of 15 is half of FullBoost, so 15 / 30 * 270 gives 135°.
    BoostNeedleRotation = car->turboBoost / FullBoost * GaugeSweep;
    NoSNeedleRotation = car->NoS / FullNitrous * GaugeSweep;
    heatNeedleRotation = car->engineHeat / FullHeat * GaugeSweep;
    // A tank of no size reads empty rather than dividing by zero.
    fuelNeedleRotation = car->fuelTankCapacity > 0.0f ? car->fuelTank / car->fuelTankCapacity * GaugeSweep : 0.0f;
    Turn(RPMNeedle.Get(), RPMNeedleRotation);
    Turn(KMHNeedle.Get(), KMHNeedleRotation);
    Turn(turboNeedle.Get(), BoostNeedleRotation);
    Turn(NoSNeedle.Get(), NoSNeedleRotation);
    Turn(heatNeedle.Get(), heatNeedleRotation);
    Turn(fuelNeedle.Get(), fuelNeedleRotation);
}
