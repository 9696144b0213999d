#pragma once

#include "vehicle/JsonFieldReader.h"

namespace ob {
class GameObject;
class Texture2D;
} // namespace ob

#include <memory>

// The small instrument panel inside a catalogue car: on the dashboard ahead of the driver (the
// front seat on the "steeringWheel" side of the data file's "seats" block) a speed dial and a rev
// dial, each a lit face with a needle, and an interior light under the roof over the front seats,
// all driven by a Tavik_DashboardObjects on "Instrument Panel". The needles rest pointing to the
// lower left and turn clockwise as the driver sees them, by the cockpit's default multipliers (1° per
// km/h, 0.05° per rpm), over the 270° their faces are marked for. A car without seats or a
// dashboard gets nothing.
namespace CarDashboard {

// Dial face size (m), the faces' tick spacing in needle degrees (20 km/h and 1000 rpm) and the
// interior light's reach (m) and brightness.
inline constexpr float DialSize = 0.13f;
inline constexpr float SpeedTickDegrees = 20.0f;
inline constexpr float RevTickDegrees = 50.0f;
inline constexpr float InteriorLightRange = 1.6f;
inline constexpr float InteriorLightIntensity = 0.8f;
// A needle's rest direction, degrees clockwise from up as the driver sees it.
inline constexpr float RestDirection = -135.0f;
inline constexpr float Sweep = 270.0f;

// Adds the panel under `root`, whose "Cabin Interior/Dashboard" the seats built.
void Add(ob::GameObject& root, const JsonFieldReader& data);
// A dial face of `size` pixels with a tick every `tickDegrees` of needle travel; row 0 is the top.
std::shared_ptr<ob::Texture2D> Face(int size, float tickDegrees);

} // namespace CarDashboard
