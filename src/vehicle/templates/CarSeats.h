#pragma once

#include "vehicle/JsonFieldReader.h"

namespace ob {
class GameObject;
} // namespace ob

// The seats a car's occupants sit in, built from a car data file's "seats" block ("front", "rear":
// the right-hand seat of the row, [x, y, z] of the occupant's pelvis in the car's space; "steeringWheel":
// "left" or "right", default "left") and its body ("cabinWidth", "cabinProfile", "lowerProfile").
//
// Every seat gets an anchor ("RagDollFrontRight", "RagDollFrontLeft", "RagDollBackRight",
// "RagDollBackLeft") that places the seated occupant template's pelvis, reclined as far as its head
// needs to stay under the roof, and thin colliders in "Cabin Interior" that the occupants rest on: a
// cushion and a backrest per seat, the floor under their soles, the dashboard ahead of the front
// knees and the inner side of each door. The car's mass and inertia are set from its body boxes
// alone, so these colliders change neither; they lie inside the shell, so nothing outside meets them.
//
// With the occupant seat data registered ("VechileDataRagDoll"), the root carries it: the anchors,
// the templates "Tavik Assets/Ragdolls/FrontOccupant" (front row) and "BackOccupant" (back row), the
// shell "Body/BodyCollider" as the main collider and the body's boxes as enclosing colliders.
namespace CarSeats {

// Standing height of the occupant the seats are laid out for (m), and its seated measures, from the
// pelvis centre: the underside of the thighs, the sole of the feet, the knees' reach ahead and the
// crown of the head.
inline constexpr float OccupantHeight = 1.75f;
inline constexpr float ThighUnderside = 0.125f;
inline constexpr float SoleDrop = 0.53f;
inline constexpr float KneeReach = 0.43f;
inline constexpr float CrownRise = 0.80f;
// Room left between the crown and the roof, and the least and most a seat reclines (degrees).
inline constexpr float HeadRoom = 0.03f;
inline constexpr float MinRecline = 12.0f;
inline constexpr float MaxRecline = 40.0f;

// The anchors keep the data file's x and height; a seat moves along the car so that the head keeps
// clear of the windscreen and rear window glass, the front row keeps the back row's legroom, and the
// knees and the dashboard stay inside the nose.
// Adds the anchors, the interior colliders and (when registered) the seat data under `root`; `body`
// is the object carrying the body's box colliders. A car without a "seats" block gets nothing.
void Add(ob::GameObject& root, ob::GameObject& body, const JsonFieldReader& data);

} // namespace CarSeats
