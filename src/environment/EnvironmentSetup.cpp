/*
 * Makes the respawn volume and the free camera known to the component registry, looking up each
 * name first so that a repeated call registers nothing twice.
 */
#include "environment/EnvironmentSetup.h"

#include "environment/FreeCamManager.h"
#include "environment/RespawnCol.h"
#include "platform/core/ComponentRegistry.h"

void RegisterEnvironmentComponents() {
    using ob::ComponentRegistry;
    if (ComponentRegistry::Find("RespawnCol") == nullptr) {
        ComponentRegistry::Register<RespawnCol>("RespawnCol").Field("blockspawn", &RespawnCol::blockspawn);
    }
    if (ComponentRegistry::Find("FreeCamManager") == nullptr) {
        ComponentRegistry::Register<FreeCamManager>("FreeCamManager");
    }
}
