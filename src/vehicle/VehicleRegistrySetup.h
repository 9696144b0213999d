#pragma once

// Registers the vehicle registry's content once at start-up: the catalogue resource
// "Tavik Assets/Vechiles" and the scene components a map may carry by type name
// (Tavik_SceneManager, Tavik_Spawner, Tavik_Teleporter with spawnPoint, and the dashboard components).
// A second call changes nothing.
void RegisterVehicleRegistry();
