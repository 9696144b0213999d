#include "content/ContentSetup.h"

#include "content/GameplayServices.h"
#include "content/OblimarMap.h"
#include "core/GoMenu.h"
#include "core/MenuInGame.h"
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
    RegisterComponent<MenuInGame>("MenuInGame");
    RegisterComponent<AdsInGame>("AdsInGame");
    RegisterComponent<invisibleButton>("invisibleButton");
    GameplayServices::Install();
    OblimarMap::Register(engine.Scenes());
}
