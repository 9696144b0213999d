/*
 * Chooses a car template from the vehicle catalogue by a stored preference and spawns it at this
 * object's position and rotation. The choice is a static step of its own, so it can be made
 * without a spawner in the scene.
 */
#include "vehicle/Tavik_Spawner.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"
#include "platform/core/Transform.h"
#include "vehicle/Tavik.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

Tavik_CarControllerV3* Tavik_Spawner::SelectedTemplate() {
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance();
    if (catalogue == nullptr || catalogue->TavikDemoVehicles.empty()) {
        ob::Log::Error("vehicle", "there is no catalogue to spawn the chosen car from");
        return nullptr;
    }
    int index = ob::Prefs::GetInt("SelectedTavikVehicle", 0);
    // A stored index from another catalogue must not leave the map without a car.
    if (index < 0 || static_cast<size_t>(index) >= catalogue->TavikDemoVehicles.size()) {
        ob::Log::Warning("vehicle", "stored vehicle index {} is outside the catalogue; the first car is spawned",
                         index);
        // Only the local index changes, not the stored one, so the warning returns on the next
        // call. With five cars, 0 to 4 are valid, and 7 or -1 gives car 0.
        index = 0;
    }
    Tavik_CarControllerV3* carTemplate = catalogue->TavikDemoVehicles[static_cast<size_t>(index)].GetCarController();
    // Unlike a bad index, an entry without a template does not fall back to the first car.
    if (carTemplate == nullptr) {
        ob::Log::Error("vehicle", "catalogue entry {} has no car template; nothing is spawned", index);
    }
    return carTemplate;
}

void Tavik_Spawner::Start() {
    Tavik_CarControllerV3* carTemplate = SelectedTemplate();
    // The reason has already been logged by SelectedTemplate.
    if (carTemplate == nullptr) {
        return;
    }
    ob::Transform* t = GetTransform();
    Tavik::SpawnTavik(carTemplate, t->GetPosition(), t->GetRotation(), true, true, true);
}
