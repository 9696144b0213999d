/*
 * Puts the tuning components and their authored fields into the shared ComponentRegistry under
 * string names. One lookup guards the whole function, so a second call changes nothing.
 */
#include "vehicle/tuning/TuningSetup.h"

#include "platform/core/ComponentRegistry.h"
#include "vehicle/tuning/CarSettingsManager.h"
#include "vehicle/tuning/DataSettings.h"
#include "vehicle/tuning/TuningPanelButton.h"

void RegisterTuningComponents() {
    using ob::ComponentRegistry;
    // DataSettings stands for all three types here: if it were registered elsewhere on its own,
    // the other two would be skipped.
    if (ComponentRegistry::Find("DataSettings") != nullptr) {
        return;
    }
    // The strings are kept apart from the member names, so renaming a member does not change the
    // key its field is registered under.
    ComponentRegistry::Register<DataSettings>("DataSettings")
        .Field("carName", &DataSettings::carName)
        .Field("defualtMotorForce", &DataSettings::defualtMotorForce)
        .Field("defualtMaxSpeed", &DataSettings::defualtMaxSpeed)
        .Field("defualtBrakeForce", &DataSettings::defualtBrakeForce)
        .Field("defualtFrontSuspension", &DataSettings::defualtFrontSuspension)
        .Field("defualtBackSuspension", &DataSettings::defualtBackSuspension)
        .Field("defualtMaxSpeedOnLastGear", &DataSettings::defualtMaxSpeedOnLastGear)
        .Field("ChangeRatioGear", &DataSettings::ChangeRatioGear)
        .Field("Rear", &DataSettings::Rear)
        .Field("Front", &DataSettings::Front);
    ComponentRegistry::Register<CarSettingsManager>("CarSettingsManager")
        .Field("ListStandartForward", &CarSettingsManager::ListStandartForward);
    ComponentRegistry::Register<TuningPanelButton>("TuningPanelButton");
}
