#pragma once

class JsonFieldReader;

namespace ob {
class GameObject;
}

// The optional equipment of a built-in car template, from the data file's "equipment" block:
// - "lightBar": a roof bar ("LightBar") of red and blue lens-flare lamps ("FlareLamp0", ...) in
//   chase order, each with a glowing lens shown while its lamp is lit, run by a FlareManager;
//   "lamps" lists the colours ("red", "blue") along the bar, "y" and "z" place it (m, car space),
//   "width" spreads it; "policeLights": true adds a Tavik_PoliceSiren with a red and a blue point light;
// - "busDoors": a DoorBusSystem over the door leaves named in "groupOne" and "groupTwo" (the type is
//   Two with a second group), each group with its own animator ("Open", "Close" clips turning every
//   leaf by "swing" degrees, with start and end events), sound source and synthesized door sounds;
// - "towHitch": [y, z] a tow-bar hitch trigger ("TowHitch") with a Tavik_TrailerAttachPoint;
// - "hydraulics": true adds a Tavik_SuspensionBumper.
namespace CarEquipment {

// Adds the equipment to a template built from `data`; run after the panels and lamps exist.
void Add(ob::GameObject& root, const JsonFieldReader& data);

} // namespace CarEquipment
