#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A version as the map catalogue writes them (the game's own version, "MinimalVersionGame",
// "MapVersion"): two to four dotted non-negative decimal numbers, compared component by component
// from the left, a missing component counting below any present one ("1.2" < "1.2.0").
struct MapVersionNumber {
    static constexpr int MinComponents = 2;
    static constexpr int MaxComponents = 4;

    std::array<std::int32_t, MaxComponents> components{-1, -1, -1, -1}; // unused ones are -1
    int count = 0;                                                      // components present, 2..4

    // Digits only in each component, each at most 2^31 - 1; no sign, space or empty component.
    static std::optional<MapVersionNumber> TryParse(std::string_view text);
    // The components joined by ".", as parsed ("1.02" writes "1.2").
    std::string ToString() const;

    std::strong_ordering operator<=>(const MapVersionNumber& other) const;
    bool operator==(const MapVersionNumber& other) const { return (*this <=> other) == 0; }
};
