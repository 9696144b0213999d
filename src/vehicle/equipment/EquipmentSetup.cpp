/*
 * Adds the equipment components to the registry under fixed string names, some with fields listed
 * by name. One lookup guards the whole batch, so repeated calls do nothing.
 */
#include "vehicle/equipment/EquipmentSetup.h"

#include "platform/core/ComponentRegistry.h"
#include "vehicle/equipment/DoorBusSystem.h"
#include "vehicle/equipment/FlareByDistance.h"
#include "vehicle/equipment/FlareManager.h"
#include "vehicle/equipment/Tavik_PoliceSiren.h"
#include "vehicle/equipment/Tavik_SuspensionBumper.h"
#include "vehicle/equipment/Tavik_TrailerAttachPoint.h"
#include "vehicle/equipment/Tavik_TruckTrailer.h"
#include "vehicle/equipment/Tavik_XRToggle.h"

void RegisterEquipmentComponents() {
    using ob::ComponentRegistry;
    // FlareManager stands for the whole list: it is registered first below, and finding it skips
    // everything else. The name here and in its registration must stay the same, or a second call
    // would register all the types again.
    if (ComponentRegistry::Find("FlareManager") != nullptr) {
        return;
    }
    ComponentRegistry::Register<FlareManager>("FlareManager")
        .Field("Active", &FlareManager::Active)
        .Field("Broken", &FlareManager::Broken)
        .Field("switchInterval", &FlareManager::switchInterval);
    ComponentRegistry::Register<FlareByDistance>("FlareByDistance")
        .Field("strength", &FlareByDistance::strength)
        .Field("delay", &FlareByDistance::delay);
    // A type without a Field call is registered by name alone, with no fields listed.
    ComponentRegistry::Register<Tavik_PoliceSiren>("Tavik_PoliceSiren");
    ComponentRegistry::Register<DoorBusSystem>("DoorBusSystem").Field("open", &DoorBusSystem::open);
    ComponentRegistry::Register<BusDoorAnimSender>("BusDoorAnimSender").Field("index", &BusDoorAnimSender::index);
    ComponentRegistry::Register<Tavik_TruckTrailer>("Tavik_TruckTrailer").Field("timer", &Tavik_TruckTrailer::timer);
    ComponentRegistry::Register<Tavik_TrailerAttachPoint>("Tavik_TrailerAttachPoint");
    ComponentRegistry::Register<Tavik_SuspensionBumper>("Tavik_SuspensionBumper")
        .Field("targetSuspension", &Tavik_SuspensionBumper::targetSuspension);
    ComponentRegistry::Register<Tavik_XRToggle>("Tavik_XRToggle").Field("XREnabled", &Tavik_XRToggle::XREnabled);
}
