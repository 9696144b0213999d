#pragma once

#include <string_view>

// The built-in trailer, made by code: a box-van body on one axle of RotalCollider wheels with their
// models, "COM", parking legs ("Legs", shown while unhooked), two tail lamps, and a tongue whose tip
// carries the hitch joint (a configurable joint on the trailer's root: linear motions locked, the
// three turns free while hooked) and the hitch trigger ("Tongue/AttachPoint"). About 900 kg.
// A truck hooks it by backing its own hitch ("TowHitch") into the tongue's trigger.
namespace TrailerTemplate {

inline constexpr std::string_view ResourcePath = "Tavik Assets/Trailers/BoxTrailer";
// Tongue tip (the joint's anchor) in trailer space, m.
inline constexpr float HitchHeight = 0.3f;
inline constexpr float HitchZ = 3.0f;

// Registers the template at ResourcePath, once.
void Register();

} // namespace TrailerTemplate
