#pragma once

// Registers the occupant panel and installs what the free camera and the built-in map reach it by:
// the tap on a car (FreeCamManagerBase::CarRagdollTap) and the panel's build under a gameplay
// canvas (FreeCamManagerBase::BuildOccupantPanel).
void RegisterPanelComponents();
