/*
 * Makes the two service components known to the component registry, checking each name first so
 * that a repeated call registers nothing twice.
 */
#include "services/ServicesSetup.h"

#include "platform/core/ComponentRegistry.h"
#include "services/InternetChecker.h"
#include "services/VersionCheck.h"

void RegisterServiceComponents() {
    if (ob::ComponentRegistry::Find("InternetChecker") == nullptr) {
        ob::ComponentRegistry::Register<InternetChecker>("InternetChecker");
    }
    if (ob::ComponentRegistry::Find("VersionCheck") == nullptr) {
        ob::ComponentRegistry::Register<VersionCheck>("VersionCheck");
    }
}
