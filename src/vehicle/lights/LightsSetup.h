#pragma once

// Registers the car's lamps, lamp glass, exhaust, mirrors, calipers, suspension arms and shadow
// holder by the game's type names, with their authored fields.
void RegisterLightComponents();
