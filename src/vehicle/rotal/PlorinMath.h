#pragma once

namespace Plorin::Rotal {

// Unit conversions of the wheel package.
struct PlorinMath {
    // Radians per second to revolutions per minute (60 / 2π).
    static constexpr float RPSToRPM = 9.549296f;
    // Metres per second to kilometres per hour.
    static constexpr float MPSToKPH = 3.6f;
};

} // namespace Plorin::Rotal
