#pragma once

// Registers the seat components by the game's names with their fields: "SeatScript",
// "VechileDataRagDoll" and "ReassignBoneWeigthsToNewMesh". Safe to call more than once.
void RegisterSeatComponents();
