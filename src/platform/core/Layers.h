#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ob {

// The project's table of 32 named layers. The built-in names are those of a game engine's defaults
// (0 "Default", 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water", 5 "UI"); content names the rest.
namespace Layers {

inline constexpr int Count = 32;

// -1 for an unknown name.
int NameToLayer(std::string_view name);
// Empty for an unnamed or out-of-range layer.
const std::string& LayerToName(int layer);
void SetLayerName(int layer, std::string name);
// Bit mask of the named layers; unknown names add nothing.
uint32_t GetMask(std::initializer_list<std::string_view> names);
// Back to the built-in table.
void Reset();

} // namespace Layers

// A set of layers as bits, as queries and cameras take it.
struct LayerMask {
    uint32_t value = 0xFFFFFFFFu;
    constexpr bool Contains(int layer) const { return layer >= 0 && layer < 32 && ((value >> layer) & 1u) != 0; }
    static constexpr LayerMask Everything() { return {0xFFFFFFFFu}; }
    static constexpr LayerMask Nothing() { return {0u}; }
    static constexpr LayerMask Of(int layer) { return {1u << layer}; }
    constexpr bool operator==(const LayerMask&) const = default;
};

} // namespace ob
