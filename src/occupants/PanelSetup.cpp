/*
 * Makes the occupant panel reachable from the free camera by registering its component and
 * assigning two static callbacks.
 */
#include "occupants/PanelSetup.h"

#include "occupants/CarRagdollController.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "vehicle/FreeCamManagerBase.h"

void RegisterPanelComponents() {
    // The lookup keeps a second call from registering the type twice; the callbacks below are
    // simply assigned again.
    if (ob::ComponentRegistry::Find("CarRagdollController") == nullptr) {
        ob::ComponentRegistry::Register<CarRagdollController>("CarRagdollController")
            .Field("currentIndex", &CarRagdollController::currentIndex);
    }
    FreeCamManagerBase::CarRagdollTap = [](ob::GameObject& root) {
        auto* carrier = root.GetComponent<VechileDataRagDoll>();
        CarRagdollController* panel = CarRagdollController::Find();
        // False reports that nothing was selected, because the tapped root carries no
        // VechileDataRagDoll itself or no panel was found.
        if (carrier == nullptr || panel == nullptr) {
            return false;
        }
        panel->SelectCar(carrier);
        return true;
    };
    FreeCamManagerBase::BuildOccupantPanel = [](ob::Transform& canvas) { CarRagdollController::BuildPanel(canvas); };
}
