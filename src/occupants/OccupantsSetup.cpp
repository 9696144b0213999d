#include "occupants/OccupantsSetup.h"

#include "occupants/OccupantTemplates.h"

void RegisterOccupantComponents() {
    // The templates add the seat and dummy components by name when they are built, after this.
    ob::OccupantTemplates::RegisterBuiltIn();
}
