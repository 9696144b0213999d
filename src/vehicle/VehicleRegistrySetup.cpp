/*
 * Registers the vehicle catalogue resource and the scene component types under their names, with
 * the fields that can be reached by name. The catalogue comes first, then the scene manager,
 * spawner, teleporter and time button, and last the dashboard, light, equipment and tuning groups
 * through their own set-up functions.
 */
#include "vehicle/VehicleRegistrySetup.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/ui/Image.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Spawner.h"
#include "vehicle/Tavik_Teleporter.h"
#include "vehicle/TimeControlButton.h"
#include "vehicle/dashboard/DashboardSetup.h"
#include "vehicle/equipment/EquipmentSetup.h"
#include "vehicle/lights/LightsSetup.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"
#include "vehicle/tuning/TuningSetup.h"

namespace {
// Null means the name was already taken, which lets callers put their Field calls inside the if:
// on a second call Find succeeds, the pointer is null and the fields are not added again.
template <typename T> ob::ComponentRegistry::TypeInfo* RegisterOnce(const char* name) {
    return ob::ComponentRegistry::Find(name) == nullptr ? &ob::ComponentRegistry::Register<T>(name) : nullptr;
}
} // namespace

void RegisterVehicleRegistry() {
    if (!ob::Resources::Exists(Tavik_DemoVehicles::ResourcePath)) {
        Tavik_DemoVehicles::RegisterResource();
    }
    if (auto* manager = RegisterOnce<Tavik_SceneManager>("Tavik_SceneManager")) {
        manager->Field("registerFirstVehicleAsPlayer", &Tavik_SceneManager::registerFirstVehicleAsPlayer)
            .Field("disableUIWhenNoPlayerVehicle", &Tavik_SceneManager::disableUIWhenNoPlayerVehicle)
            .Field("loadCustomizationAtFirst", &Tavik_SceneManager::loadCustomizationAtFirst)
            .Field("ButtonSlowMotion", &Tavik_SceneManager::ButtonSlowMotion)
            .Field("ButtonStopTime", &Tavik_SceneManager::ButtonStopTime);
    }
    RegisterOnce<Tavik_Spawner>("Tavik_Spawner");
    if (auto* teleporter = RegisterOnce<Tavik_Teleporter>("Tavik_Teleporter")) {
        teleporter->Field("spawnPoint", &Tavik_Teleporter::spawnPoint);
    }
    // Map scenes may carry their own time buttons, which the scene manager's fields name.
    if (auto* timeButton = RegisterOnce<TimeControlButton>("TimeControlButton")) {
        timeButton->Field("buttonType", &TimeControlButton::buttonType)
            .Field("buttonShadow", &TimeControlButton::buttonShadow);
    }
    // These calls run each time, outside the RegisterOnce check, so handling a repeated call is up
    // to the functions themselves.
    RegisterDashboardComponents();
    RegisterLightComponents();
    RegisterEquipmentComponents();
    RegisterTuningComponents();
}
