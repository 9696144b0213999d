/*
 * Finds a sample file by climbing from two start folders, and a scene object by its name. A file
 * that is not found throws, while an object that is not found gives null, which the caller must
 * handle.
 */
#include "app/ScenarioSamples.h"

#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Transform.h"

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace ob::app::ScenarioSamples {

namespace {

constexpr int SearchLevels = 4; // folders above the start to look in

} // namespace

fs::path Find(std::string_view relative, const std::function<bool(const fs::path&)>& found, std::string_view what) {
    std::vector<fs::path> starts = {fs::current_path()};
    std::error_code ec;
    // This link names the running program on Linux; when it cannot be read, only the working
    // folder is searched.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        starts.push_back(self.parent_path());
    }
    for (fs::path at : starts) {
        for (int level = 0; level <= SearchLevels && !at.empty(); ++level) {
            const fs::path candidate = at / relative;
            if (found(candidate)) {
                return candidate;
            }
            // The root folder is its own parent, so the climb ends there: /a/b tries /a/b, /a and
            // / and then stops.
            if (at == at.parent_path()) {
                break;
            }
            at = at.parent_path();
        }
    }
    throw std::runtime_error(std::string(what) + " (" + std::string(relative) +
                             " of the source tree) not found from the working folder or the program's folder");
}

GameObject* FindByName(Scene& scene, std::string_view name) {
    for (GameObject* root : scene.GetRootGameObjects()) {
        if (root->GetName() == name) {
            return root;
        }
        // Roots are taken one at a time, so a match below an earlier root wins over a later root
        // of that name.
        if (Transform* found = root->GetTransform()->Find(std::string(name))) {
            return found->GetGameObject();
        }
    }
    return nullptr;
}

} // namespace ob::app::ScenarioSamples
