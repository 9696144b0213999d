#pragma once

// Registers the environment's components by their type names ("RespawnCol" with blockspawn, its
// respawn points being filled by the map's preparation; "FreeCamManager"), so that scene documents
// can carry them. Once at start-up; a second call changes nothing.
void RegisterEnvironmentComponents();
