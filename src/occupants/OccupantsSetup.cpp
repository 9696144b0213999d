#include "occupants/OccupantsSetup.h"

#include "occupants/DummySetup.h"
#include "occupants/OccupantTemplates.h"
#include "occupants/PanelSetup.h"
#include "occupants/SeatSetup.h"

void RegisterOccupantComponents() {
    RegisterSeatComponents();
    RegisterDummyComponents();
    RegisterPanelComponents();
    // The templates add the seat and dummy components by name when they are built, after this.
    ob::OccupantTemplates::RegisterBuiltIn();
}
