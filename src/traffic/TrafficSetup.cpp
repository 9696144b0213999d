/*
 * Puts the two traffic drivers into the component registry together with the fields that scene
 * documents may set. Each name is looked up first, so repeated calls leave the existing entry
 * alone. The quoted names are what documents refer to, so renaming a class or member in code must
 * not change them.
 */
#include "traffic/TrafficSetup.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Transform.h"
#include "traffic/Bovak_CarController.h"
#include "traffic/Tavik_AICarController.h"
#include "vehicle/Tavik_CarControllerV3.h"

void RegisterTrafficComponents() {
    using ob::ComponentRegistry;
    if (ComponentRegistry::Find("Tavik_AICarController") == nullptr) {
        ComponentRegistry::Register<Tavik_AICarController>("Tavik_AICarController")
            .Field("carController", &Tavik_AICarController::carController)
            .Field("targetChase", &Tavik_AICarController::targetChase);
    }
    if (ComponentRegistry::Find("Bovak_CarController") == nullptr) {
        ComponentRegistry::Register<Bovak_CarController>("Bovak_CarController")
            .Field("carController", &Bovak_CarController::carController)
            .Field("direction", &Bovak_CarController::direction);
    }
}
