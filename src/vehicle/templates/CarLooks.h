#pragma once

#include "platform/core/Math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ob {
class Texture2D;
} // namespace ob

// A car's generated looks: its paint as textures (intact, and damaged with scratches to bare metal,
// crumpled shading and grime), the primer of the inner sides of its opening panels, its glass and
// the cracked glass of a damaged door. Everything is drawn by code from the car's colours with a
// seed of the car's resource path, so a car looks the same on every run. Registered as resources
// under the car's resource path ("Tavik Assets/MainCars/Sedan/Damaged1", ".../Materials/Paint");
// nothing is drawn before the first load.
namespace CarLooks {

// Texels a side of every generated texture: enough for scratches and cracks on a tiled panel.
inline constexpr int TextureSize = 128;
// Damaged paint comes in this many variants, so that neighbouring panels differ.
inline constexpr int DamageVariants = 3;
// The glass shader family of car windows, with the window tint property "_BackgroundColor".
inline constexpr const char* GlassShader = "Custom/CarGlassShader";

// The colours a car's looks are drawn from (RGBA in 0..1).
struct Colors {
    ob::Color paint{0.62f, 0.08f, 0.07f, 1.0f};
    ob::Color livery{0.62f, 0.08f, 0.07f, 1.0f};
    ob::Color trim{0.1f, 0.1f, 0.11f, 1.0f};
    ob::Color glass{0.12f, 0.16f, 0.2f, 0.55f};
};

// Texture paths: "<car>/Paint", "<car>/Damaged1".."<car>/Damaged3", "<car>/Livery",
// "<car>/LiveryDamaged", "<car>/Trim", "<car>/TrimDamaged", "<car>/Primer", "<car>/PrimerDamaged",
// "<car>/CrackedGlass".
std::string PaintTexture(std::string_view car);
// `variant` in 0..DamageVariants-1 (others wrap).
std::string DamagedPaintTexture(std::string_view car, int variant);
std::string LiveryTexture(std::string_view car);
std::string DamagedLiveryTexture(std::string_view car);
std::string TrimTexture(std::string_view car);
std::string DamagedTrimTexture(std::string_view car);
std::string PrimerDamagedTexture(std::string_view car);

// Material paths under "<car>/Materials/": "Paint", "Livery" and "Trim" (the intact body, white tint
// over its texture), "PaintDamaged1".."PaintDamaged3", "LiveryDamaged" and "TrimDamaged", "Primer"
// (inner sides), "Glass" and "CrackedGlass" (both on GlassShader; "_IsInMaterial" 0).
std::string PaintMaterial(std::string_view car);
std::string LiveryMaterial(std::string_view car);
std::string TrimMaterial(std::string_view car);
std::string DamagedPaintMaterial(std::string_view car, int variant);
std::string DamagedLiveryMaterial(std::string_view car);
std::string DamagedTrimMaterial(std::string_view car);
std::string PrimerMaterial(std::string_view car);
std::string GlassMaterial(std::string_view car);
std::string CrackedGlassMaterial(std::string_view car);

// Registers every texture and material above for the car at resource path `car`, replacing what an
// earlier build registered there. Each is drawn on its first load.
void Register(const std::string& car, const Colors& colors);

// The drawings themselves (for the registered loaders and for tests). Same colour and seed (or
// variant), same texels. A damaged texture is one of DamageVariants patterns of scratches, crumples
// and grime, drawn once and shared by every car, in the car's colour; it tiles seamlessly.
std::shared_ptr<ob::Texture2D> IntactPaint(const ob::Color& paint, uint32_t seed);
std::shared_ptr<ob::Texture2D> DamagedPaint(const ob::Color& paint, int variant);
std::shared_ptr<ob::Texture2D> CrackedGlass(uint32_t seed);

// A seed from a text (the resource path), the same on every run.
uint32_t Seed(std::string_view text);

} // namespace CarLooks
