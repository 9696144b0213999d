#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

namespace ob::BundleJson {

// The deepest nesting of arrays and objects in `text` (strings skipped), counted without parsing.
int NestingDepth(std::string_view text);

// Parses untrusted JSON: refuses text over the size cap or nested deeper than the depth cap before
// parsing, then any number that is not finite or lies beyond the engine's float range. `what` names
// the file in the error ("Scene", "Resource JSON chunk").
bool Parse(std::string_view text, std::string_view what, nlohmann::json& out, std::string& error);

} // namespace ob::BundleJson
