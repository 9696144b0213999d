#pragma once

// Registers the tuning panel, its HUD button and the cars' factory values by the game's type names,
// with their authored fields.
void RegisterTuningComponents();
