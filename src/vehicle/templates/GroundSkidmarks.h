#pragma once

#include <memory>
#include <string_view>

namespace ob {
class Prefab;
class Texture2D;
} // namespace ob

// The skidmark look of each ground of the table, made by code: a layer template per ground (an
// alpha-blended material that takes the vertex opacity, casting and taking no shadows, on a
// generated tread texture) and the package settings' skidmark manager template.
namespace GroundSkidmarks {

inline constexpr std::string_view ManagerPath = "Tavik Assets/Tavik_SkidmarksManager";
inline constexpr std::string_view AsphaltPath = "Tavik Assets/Skidmarks/Asphalt";
inline constexpr std::string_view GrassPath = "Tavik Assets/Skidmarks/Grass";
inline constexpr std::string_view SandPath = "Tavik Assets/Skidmarks/Sand";
inline constexpr std::string_view IcePath = "Tavik Assets/Skidmarks/Ice";

enum class Look { Rubber, Ruts, SandRuts, Scratches };

// The tread texture of a look: across the strip in x, along it in y, tiling along.
std::shared_ptr<ob::Texture2D> TreadTexture(Look look);
// A layer template "Skidmarks" with the look's material.
std::shared_ptr<ob::Prefab> BuildLayer(Look look);
// Registers the four layers and the manager template at their paths; again changes nothing.
void Register();

} // namespace GroundSkidmarks
