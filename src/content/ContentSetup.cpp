#include "content/ContentSetup.h"

#include "content/GameplayServices.h"
#include "content/OblimarMap.h"
#include "core/AdsInGame.h"
#include "core/GoMenu.h"
#include "core/invisibleButton.h"
#include "menus/CustomDropdown.h"
#include "menus/MenusSetup.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/Resources.h"
#include "vehicle/templates/CarSounds.h"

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
    // One mixer under both names: the one the time controller eases is the one the cars play through.
    if (!ob::Resources::Exists(GameMixerPath)) {
        CarSounds::RegisterSharedSounds();
        ob::Resources::Register<ob::AudioMixer>(
            GameMixerPath, [] { return ob::Resources::Load<ob::AudioMixer>(CarSounds::MixerPath); });
    }
    GameplayServices::Install();
    OblimarMap::Register(engine.Scenes());
}
