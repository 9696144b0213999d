#include "content/ContentSetup.h"

#include "content/GameplayServices.h"
#include "content/OblimarMap.h"
#include "core/AdsInGame.h"
#include "core/GoMenu.h"
#include "core/invisibleButton.h"
#include "menus/CustomDropdown.h"
#include "menus/MenusSetup.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"

namespace {

template <typename T> void RegisterComponent(const char* name) {
    if (ob::ComponentRegistry::Find(name) == nullptr) {
        ob::ComponentRegistry::Register<T>(name);
    }
}

} // namespace

void Content::Register(ob::Engine& engine) {
    // Map scenes carry the gameplay objects by type name.
    RegisterComponent<GoMenu>("GoMenu");
    RegisterComponent<AdsInGame>("AdsInGame");
    RegisterComponent<invisibleButton>("invisibleButton");
    RegisterDropdownComponents();
    RegisterMenuComponents();
    GameplayServices::Install();
    OblimarMap::Register(engine.Scenes());
}
