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
// hierarchy: the root with the body, the car controller and "COM"; "Body" with the generated mesh
// and colliders; "Wheel Models" with FL, FR, RL, RR; "Wheel Colliders" with FL, FR, RL, RR.
namespace CarTemplates {

// The resource path of a car template ("Tavik Assets/Cars/<name>").
std::string ResourcePath(std::string_view name);
// Builds a template from a data file's text; null with a log line for text that is not a car.
std::shared_ptr<ob::Prefab> Build(std::string_view text);
// Registers every built-in car (and the settings and ground table when not yet registered).
void RegisterBuiltIn();
// A car of the named template at the pose, woken at once; null with a log line when the name is
// unknown.
Tavik_CarControllerV3* Spawn(std::string_view name, const ob::Vector3& position,
                             const ob::Quaternion& rotation = ob::Quat::Identity());

} // namespace CarTemplates
