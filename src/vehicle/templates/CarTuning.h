#pragma once

#include <string_view>

class Tavik_CarControllerV3;

// The tuning panel's factory values on a catalogue car template.
namespace CarTuning {

// Adds DataSettings to the car built from the template `templateName`: its id is the catalogue id
// of that template (empty, so that nothing is ever stored for it, when the catalogue does not list
// it), the factory values are the controller's as the data file set them, 2.5 is the factory ride
// height and the last gear's factory top speed is the top speed.
void Add(Tavik_CarControllerV3& car, std::string_view templateName);

} // namespace CarTuning
