/*
 * Copies one recorded input sample straight into a car controller and, through references that may
 * be empty, into its light bar and bus doors.
 */
#include "replay/playback/Tavik_ReplayInput.h"

#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/equipment/DoorBusSystem.h"
#include "vehicle/equipment/FlareManager.h"

#include <algorithm>
#include <cstdint>

void Tavik_ReplayInput::Apply(Tavik_CarControllerV3& car, const Tavik_RecorderRecords::PlayerInput& input) {
    car.throttleInput = input.throttleInput;
    car.brakeInput = input.brakeInput;
    car.steerInput = input.steerInput;
    car.handbrakeInput = input.handbrakeInput;
    car.clutchInput = input.clutchInput;
    car.boostInput = input.boostInput;
    car.fuelInput = input.fuelInput;
    car.direction = input.direction;
    car.currentGear = input.currentGear;
    car.canGoReverseNow = input.canGoReverse;
    car.changingGear = input.changingGear;
    // Legacy preset data may hold any number; only the four states exist.
    car.indicatorsOn = static_cast<Tavik_CarControllerV3::IndicatorsOn>(
        std::clamp(input.indicatorsOn, int32_t(0), static_cast<int32_t>(Tavik_CarControllerV3::IndicatorsOn::All)));
    // From here on the sample drives lights, siren and equipment; a car without a light bar or bus
    // doors drops that part of the sample.
    car.lowBeamHeadLightsOn = input.lowBeamHeadLightsOn;
    car.highBeamHeadLightsOn = input.highBeamHeadLightsOn;
    car.PoliceSoundActive = input.PoliceSoundActive;
    if (FlareManager* bar = car.flareman.Get()) {
        bar->Active = input.FlareActive;
    }
    if (DoorBusSystem* doors = car.bussys.Get()) {
        // None stands for no click in this sample, so the doors keep what an earlier sample set;
        // without this test each such sample would close them.
        if (input.PublicDoorAction != Tavik_RecorderRecords::DoorTypeClick::None) {
            doors->open = input.PublicDoorAction == Tavik_RecorderRecords::DoorTypeClick::Open;
        }
    }
}
