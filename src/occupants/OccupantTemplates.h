#pragma once

#include <memory>
#include <string_view>

namespace ob {

class Prefab;
struct OccupantColors;

// The built-in occupant templates (ob::Prefab resources), built from OccupantFigure:
// - "Tavik Assets/Ragdolls/FrontOccupant" and "Tavik Assets/Ragdolls/BackOccupant": seated, clothed
//   occupants for the front and back seats; the root is the pelvis body and carries "SeatScript" when
//   that component is registered. A seat anchor places the root at the pelvis centre, thighs along its
//   +Z; at 1.75 m the knees are 0.43 m ahead of it and the soles 0.53 m below.
// - "Tavik Assets/Ragdolls/CrashTestDummy": the standing yellow-and-black dummy. Its root carries the
//   standing body (a capsule over the figure and the foot box at the soles, origin at the soles) and
//   "ManController" when registered; the ragdoll hangs below it from "Pelvis", kinematic with its
//   colliders off, as a standing dummy keeps it.
// Every object of a template is tagged "SeatMan" and on the occupant layer (15).
struct OccupantTemplates {
    static constexpr std::string_view FrontOccupantPath = "Tavik Assets/Ragdolls/FrontOccupant";
    static constexpr std::string_view BackOccupantPath = "Tavik Assets/Ragdolls/BackOccupant";
    static constexpr std::string_view CrashTestDummyPath = "Tavik Assets/Ragdolls/CrashTestDummy";

    static constexpr float StandingCapsuleRadius = 0.2f; // m, at 1.75 m; scales with the height
    static constexpr float FootBoxHeight = 0.06f;        // m
    static constexpr float FootBoxWidth = 0.36f;         // m across both feet, at 1.75 m
    static constexpr float FootBoxDepth = 0.30f;         // m heel to toe, at 1.75 m
    static constexpr float FootBoxForward = 0.04f;       // m ahead of the ankles, at 1.75 m (toes reach further)

    static std::shared_ptr<Prefab> BuildSeatedOccupant(std::string_view name, const OccupantColors& colors);
    static std::shared_ptr<Prefab> BuildCrashTestDummy(float heightMetres = 1.75f, float totalMass = 75.0f);

    // Registers the three templates' loaders with Resources (an already registered path is kept).
    static void RegisterBuiltIn();
};

} // namespace ob
