#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ob::mapkit {

// What the game's map-scene preparer will do with one object, by the rows of its naming contract
// (case-sensitive "contains" tests on the name, "_"-separated tokens) and by its components: one
// line per matching row, such as "spawn point, default car \"sedan\"". Empty when nothing matches.
// `parentName` is the parent's name (checkpoints count only under "checkpoint_root").
std::vector<std::string> NamingRows(std::string_view name, std::string_view parentName, bool active,
                                    const std::vector<std::string>& componentTypes);

} // namespace ob::mapkit
