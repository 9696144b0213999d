#include "app/GameSetup.h"

#include "content/ContentSetup.h"
#include "content/MapPreparation.h"
#include "core/BootScenes.h"
#include "core/GameStartup.h"
#include "core/ParticleWorldCollision.h"
#include "core/WebRequestModule.h"
#include "core/WebRequestPolicy.h"
#include "damage/LatchSoundSynthesizer.h"
#include "damage/Tavik_CarDamage.h"
#include "environment/EnvironmentSetup.h"
#include "maps/MapDownloadCache.h"
#include "maps/MapInstaller.h"
#include "maps/MapScreen.h"
#include "maps/MapSelectorManager.h"
#include "menus/CustomDropdown.h"
#include "occupants/ManController.h"
#include "occupants/OccupantsSetup.h"
#include "occupants/SeatScript.h"
#include "painting/PaintingSetup.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/SceneManager.h"
#include "platform/input/Input.h"
#include "platform/input/InputSystem.h"
#include "platform/physics/Physics.h"
#include "platform/render/RenderAssets.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"
#include "platform/ui/UIComponents.h"
#include "platform/ui/UISystem.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/store/Tavik_ReplayData.h"
#include "services/InternetChecker.h"
#include "services/ServicesSetup.h"
#include "services/VersionCheck.h"
#include "traffic/TrafficSetup.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelParticles.h"
#include "vehicle/VehicleRegistrySetup.h"
#include "vehicle/camera/CameraSetup.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/input/Tavik_TouchControls.h"
#include "vehicle/templates/CarTemplates.h"

#include <memory>

namespace ob::app {

void NameGameLayers() {
    Layers::SetLayerName(GameLayers::Vehicle, "TavikVehicle");
    Layers::SetLayerName(GameLayers::DebrisPassingCars, "TavikDebrisPassingCars");
    Layers::SetLayerName(GameLayers::PartAwaitingStart, "TavikPartAwaitingStart");
    Layers::SetLayerName(GameLayers::DebrisPassingVehicles, "TavikDebrisPassingVehicles");
    Layers::SetLayerName(GameLayers::Ground, "TavikGround");
    Layers::SetLayerName(GameLayers::Occupant, "Occupant");
    Layers::SetLayerName(GameLayers::OccupantIgnoringCars, "OccupantIgnoringCars");
    // Fresh debris flies through the car it came off (and every other car) instead of catching on it.
    Physics::IgnoreLayerCollision(GameLayers::DebrisPassingCars, GameLayers::Vehicle);
    Physics::IgnoreLayerCollision(GameLayers::DebrisPassingVehicles, GameLayers::Vehicle);
    // The ground used to lie on Default and must meet everything it met there; an occupant meets
    // whatever the default layer meets, and the one that ignores its car passes every car.
    for (int layer = 0; layer < Layers::Count; ++layer) {
        Physics::IgnoreLayerCollision(GameLayers::Ground, layer, Physics::GetIgnoreLayerCollision(0, layer));
        Physics::IgnoreLayerCollision(GameLayers::Occupant, layer, Physics::GetIgnoreLayerCollision(0, layer));
    }
    Physics::IgnoreLayerCollision(GameLayers::OccupantIgnoringCars, GameLayers::Vehicle);
}

void InstallEngineModules(Engine& engine, Window* window) {
    InputSystem* input = engine.AddModule(std::make_unique<InputSystem>());
    Tavik_InputManager::DefinePadInputs(*input);
    Tavik_InputManager::DefineSuspensionAxes(*input);
    // Made here rather than on first use, which could fall inside another module's hook.
    Physics::World();
    ParticleWorldCollision::Install();
    engine.AddModule(std::make_unique<WebRequestModule>());
    engine.AddModule(std::make_unique<UISystem>());
    engine.AddModule(std::make_unique<AudioSystem>());
    RenderSystem* render = engine.AddModule(std::make_unique<RenderSystem>(window));
    if (window != nullptr) {
        input->SetWindow(window->Handle());
    } else {
        Input::SetScreenSize({static_cast<float>(render->ScreenWidth()), static_cast<float>(render->ScreenHeight())});
    }
}

void RegisterGame(Engine& engine) {
    NameGameLayers();
    Audio::RegisterComponents();
    Physics::RegisterComponents();
    Render::RegisterComponents();
    UI::RegisterComponents();
    RegisterTavikSettings();
    LatchSoundSynthesizer::RegisterResources();
    RegisterDamageComponents();
    RegisterVehicleRegistry();
    RegisterInputComponents();
    RegisterCameraComponents();
    RegisterPlaybackComponents();
    RegisterTrafficComponents();
    RegisterEnvironmentComponents();
    RegisterPaintingComponents();
    RegisterOccupantComponents();
    RegisterDropdownComponents();
    RegisterServiceComponents();
    CarTemplates::RegisterBuiltIn();
    // Objects a recording still shows are kept, whatever path destroys them.
    SetDestroyVeto(&Tavik_ReplayData::InterceptDestroy);

    Content::Register(engine);

    SceneManager& scenes = engine.Scenes();
    BootScenes::RegisterBoot(scenes);
    if (!scenes.HasScene("menu")) {
        // The placeholder menu carries the version status and the map list until the main menu
        // takes its place.
        scenes.RegisterScene("menu", [](Scene& scene) {
            BootScenes::BuildPlaceholderMenu(scene);
            VersionCheck::AddToMenu(scene);
            MapScreen::AddToMenu(scene);
            // Prepares every map scene the map screen's Play activates.
            MapPreparation::AddToMenu(scene);
        });
    }
}

bool StartGame(Engine& engine) {
    GameStartupOptions options;
    options.registryResets = {
        [] { WebRequestPolicy::Reset(); },
        [] { Tavik_ReplayData::ResetRetention(); },
        [] { ManController::ResetControllers(); },
        [] { SeatScript::ResetSeats(); },
        [] { Tavik_WheelParticles::ResetManagers(); },
        [] { InternetChecker::Reset(); },
        [] { MapSelectorManager::ResetPlayState(); },
    };
    options.mapDownloadCache = &MapDownloadCache::StartupHook();
    // Whatever an installation killed mid-way left in its staging folder, before any screen lists maps.
    MapInstaller::ClearStaging(engine.Options().dataDir);
    if (!GameStartup::Start(engine, options)) {
        return false;
    }
    // Probing from the first frame, so the online flag is known by the time a screen asks.
    InternetChecker::Instance();
    return true;
}

} // namespace ob::app
