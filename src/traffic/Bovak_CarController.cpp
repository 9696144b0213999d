/*
 * Ties a traffic driver to its car on waking. A car assigned beforehand is kept, and if the
 * parents hold none either, nothing is claimed.
 */
#include "traffic/Bovak_CarController.h"

#include "platform/core/GameObject.h"
#include "vehicle/Tavik_CarControllerV3.h"

void Bovak_CarController::Awake() {
    if (!carController) {
        carController = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true);
    }
    if (Tavik_CarControllerV3* car = carController.Get()) {
        car->externalController = true;
        car->carAiTraffic = this;
    }
}
