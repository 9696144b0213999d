#include "replay/playback/Tavik_Recorder.h"

#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/equipment/DoorBusSystem.h"
#include "vehicle/equipment/FlareManager.h"

bool Tavik_Recorder::InterruptOnCollision(const ob::Collision& collision) {
    (void)collision;
    ++offeredCollisions;
    return false;
}

ob::Component* Tavik_Recorder::GetRecordedCar() const { return carController.Get(); }

Tavik_Recorder::PlayerInput Tavik_Recorder::ReadInput(float time) const {
    PlayerInput input;
    input.time = time;
    const Tavik_CarControllerV3* car = carController.Get();
    if (car == nullptr) {
        return input;
    }
    input.throttleInput = car->throttleInput;
    input.brakeInput = car->brakeInput;
    input.steerInput = car->steerInput;
    input.handbrakeInput = car->handbrakeInput;
    input.clutchInput = car->clutchInput;
    input.boostInput = car->boostInput;
    input.fuelInput = car->fuelInput;
    input.direction = car->direction;
    input.currentGear = car->currentGear;
    input.canGoReverse = car->canGoReverseNow;
    input.changingGear = car->changingGear;
    input.lowBeamHeadLightsOn = car->lowBeamHeadLightsOn;
    input.highBeamHeadLightsOn = car->highBeamHeadLightsOn;
    input.PoliceSoundActive = car->PoliceSoundActive;
    input.indicatorsOn = static_cast<int32_t>(car->indicatorsOn);
    // A car without a light bar records it off, one without bus doors no door action.
    const FlareManager* bar = car->flareman.Get();
    input.FlareActive = bar != nullptr && bar->Active;
    const DoorBusSystem* doors = car->bussys.Get();
    input.PublicDoorAction =
        doors == nullptr ? DoorTypeClick::None : (doors->open ? DoorTypeClick::Open : DoorTypeClick::Close);
    return input;
}

void Tavik_Recorder::ForgetVehicle(ob::Component& car) {
    if (&car != static_cast<ob::Component*>(carController.Get())) {
        return;
    }
    // The capture of a destroyed car ends, and so does a replay of it: whatever ran, the recorder
    // is back in Neutral.
    mode = Mode::Neutral;
}
