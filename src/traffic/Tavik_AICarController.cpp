/*
 * Claims a car for the AI driver while the component is enabled and releases it afterwards. The
 * car is looked up once in Awake, and the enable and disable steps mirror each other, including
 * the event each raises last, so listeners see the car already switched over. The events are
 * raised even when no car was found.
 */
#include "traffic/Tavik_AICarController.h"

#include "platform/core/GameObject.h"
#include "vehicle/Tavik_CarControllerV3.h"

void Tavik_AICarController::Awake() {
    if (!carController) {
        carController = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true);
    }
    if (carController) {
        carController->useExhaustFlame = false;
    }
}

void Tavik_AICarController::OnEnable() {
    if (Tavik_CarControllerV3* car = carController.Get()) {
        car->externalController = true;
        car->carAi = this;
    }
    OnTavikAISpawned().Emit(*this);
}

void Tavik_AICarController::OnDisable() {
    if (Tavik_CarControllerV3* car = carController.Get()) {
        car->externalController = false;
        car->carAi = nullptr;
    }
    OnTavikAIDestroyed().Emit(*this);
}
