#pragma once

#include "platform/core/Math.h"

#include <memory>
#include <string>
#include <string_view>

namespace ob {
class GameObject;
class Prefab;
} // namespace ob

class Tavik_CarControllerV3;

// The built-in car templates, built from their data files under "vehicle/cars/". A template is a
// hierarchy under the root (body, car controller, damage, "COM"): "Body", the shell with the box
// colliders; the parts the damage code dents and tears off, each its own mesh ("DoorFrontLeft" with
// its "WindowFrontLeft", ..., "Hood", "Trunk" or "Tailgate" or "RearDoorLeft"/"RearDoorRight",
// "BumperFront", "BumperRear", "Windscreen", "RearWindow", light lenses); "Wheel Models" and
// "Wheel Colliders" with FL, FR, RL, RR; and empty anchors ("HeadlightLeft", "TailLightRight",
// "SeatFrontLeft", "Exhaust", "HoodCamera", "WheelCamera", ...), and with a "driver" block the
// skinned driver figure "Driver" (CarDriver). The whole car sits on the layer
// the vehicle settings name as the car's own (Default while the layer table has no such name).
// With the damage types registered, the doors, bonnet, boot lid, tailgate or rear doors and both
// bumpers are detachable parts with their origin on their hinge, a body, a configurable joint to the
// car's body and a switched-off hull collider, all waiting until the part works loose (a bus's
// doorway is two linked leaves, "DoorFrontRight" and "DoorFrontRight2"); a data file's
// "detachable" block tunes each kind ("door", "hood", "trunk", "tailgate", "rearDoor", "bumper":
// "mass", "swing", "loosePoint", "detachPoint", "damage", "breakForce").
// The looks are generated from the data file's "colors" and registered under the car's resource
// path (CarLooks): panels show damaged paint (a texture swap, or for a panel carrying a window a
// material swap that also cracks its glass), and every opening panel has a primer inner side
// ("DoorFrontLeftInside", ...). With the small damage types registered, every window is a breakable
// pane with its own thin collider and 6 to 12 waiting shards, the car has two jointed mirrors
// ("MirrorLeft", "MirrorRight") and a bus's doorway leaves carry the tag "DoorBus" and their guard;
// with painting registered the car carries its window tint data, in its glass colour.
namespace CarTemplates {

// The catalogue's cars, in catalogue order.
inline constexpr const char* BuiltInCars[] = {"Sedan",  "Hatchback",   "SportsCoupe",      "Suv",
                                              "Pickup", "PoliceSedan", "Uaz3962Ambulance", "Paz32054"};

// The resource path of a car template ("Tavik Assets/MainCars/<name>").
std::string ResourcePath(std::string_view name);
// Builds a template from a data file's text; null with a log line for text that is not a car (not
// JSON, or without the objects "body" and "wheels"). Any other field of the wrong type is named in
// a log line and keeps its default; nothing throws.
std::shared_ptr<ob::Prefab> Build(std::string_view text);
// Registers every built-in car (and the settings and ground table when not yet registered).
void RegisterBuiltIn();
// A car of the named template at the pose, woken at once; null with a log line when the name is
// unknown.
Tavik_CarControllerV3* Spawn(std::string_view name, const ob::Vector3& position,
                             const ob::Quaternion& rotation = ob::Quat::Identity());

} // namespace CarTemplates
