#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace ob {
class GameObject;
class Scene;
} // namespace ob

// What the map scenarios share: finding the source tree's sample files, and objects of a scene.
namespace ob::app::ScenarioSamples {

// `relative` (a path of the source tree) below the working folder, the program's folder or one of
// the four folders above either, the first that `found` accepts; throws naming `what` when none is.
std::filesystem::path Find(std::string_view relative, const std::function<bool(const std::filesystem::path&)>& found,
                           std::string_view what);

// The root of that name, else the first object of that name below a root; null when none.
GameObject* FindByName(Scene& scene, std::string_view name);

} // namespace ob::app::ScenarioSamples
