#include "replay/playback/Tavik_Recorder.h"

#include "vehicle/Tavik_CarControllerV3.h"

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
    // No car carries a police light bar or bus doors yet: the bar counts as off and the door action
    // as none, which is what a car without them records.
    input.FlareActive = false;
    input.PublicDoorAction = DoorTypeClick::None;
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
