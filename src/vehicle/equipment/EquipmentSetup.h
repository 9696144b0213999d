#pragma once

// Registers the optional equipment (light bar, police lights, bus doors, trailer, hitch, hydraulic
// suspension, XR switch) under the game's type names, once.
void RegisterEquipmentComponents();
