#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ob {

// The cultures whose number formats the game writes: counts on map tiles use the German one.
enum class Culture : std::uint8_t { Invariant, German, Russian };

// Culture-dependent number formatting, as the game's texts expect it (not the process locale,
// which a player's system may set to anything).
namespace CultureFormat {

// The digit-group separator: "," (invariant), "." (German), U+00A0 no-break space (Russian), UTF-8.
std::string_view GroupSeparator(Culture culture);
// The pattern "#,#": the digits grouped by threes from the right with the culture's separator, a
// leading "-" for negative values. As the pattern does, 0 gives the empty text (it has no
// mandatory digit); callers that show a zero write it themselves.
std::string GroupedDigits(std::int64_t value, Culture culture);

} // namespace CultureFormat

} // namespace ob
