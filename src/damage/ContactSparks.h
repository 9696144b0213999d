#pragma once

#include <memory>
#include <string_view>

namespace ob {
class Prefab;
}

// The built-in contact-spark template: one particle system that throws a short burst of small, bright
// sparks that fall and fade within half a second. Cars copy it into their spark pool when they wake;
// a copy plays once per counted impact and is free again when its last spark dies.
namespace ContactSparks {

// The resource path the vehicle settings name for the template.
inline constexpr std::string_view ResourcePath = "Tavik Assets/Tavik_ContactParticles";
// Sparks per impact.
inline constexpr int BurstCount = 24;

// A new template (its system does not play on waking and emits only its burst).
std::shared_ptr<ob::Prefab> Build();
// Registers the template at ResourcePath unless something is registered there already.
void RegisterResource();

} // namespace ContactSparks
