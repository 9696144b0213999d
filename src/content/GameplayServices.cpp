/*
 * Forwards the gameplay code's service calls to the vehicle package, translating between the two
 * sides' enums and types. Install hands one instance to the service base class, which callers then
 * reach through its virtual methods. The queries read the package's shared instances at the moment
 * of the call and answer with an empty result when one is absent, so nothing is cached here.
 */
#include "content/GameplayServices.h"

#include "menus/HudButtonSets.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/equipment/DoorBusSystem.h"

#include "platform/audio/AudioMixer.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_Core.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/input/InputManager.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

void GameplayServices::SetMobileController(TouchControl control) {
    using Mobile = Tavik_Settings::MobileController;
    // The enums are matched by name rather than cast, so their numeric orders may differ. A new
    // touch control needs a case of its own here.
    switch (control) {
    case TouchControl::Joystick:
        Tavik::SetMobileController(Mobile::Joystick);
        break;
    case TouchControl::SteeringWheel:
        Tavik::SetMobileController(Mobile::SteeringWheel);
        break;
    case TouchControl::Gyro:
        Tavik::SetMobileController(Mobile::Gyro);
        break;
    case TouchControl::TouchScreen:
        Tavik::SetMobileController(Mobile::TouchScreen);
        break;
    }
}

void GameplayServices::SetController(ControllerType type) {
    // Keyboard is the one value tested for; whatever else comes in selects the mobile controller.
    const auto controller = type == ControllerType::Keyboard ? Tavik_Settings::ControllerType::Keyboard
                                                             : Tavik_Settings::ControllerType::Mobile;
    Tavik::SetController(static_cast<int>(controller));
}

bool GameplayServices::IsKeyboardConnected() { return InputManager::IsKeyboardConnected(); }

void GameplayServices::ResetControls() { InputManager::ResetControls(); }

void GameplayServices::LockMouse(bool value) { InputManager::LockMouse(value); }

ob::Signal<>* GameplayServices::VehicleChanged() { return &Tavik_SceneManager::OnVehicleChanged(); }

std::shared_ptr<ob::AudioMixer> GameplayServices::VehicleMixer() {
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    // Both the settings and their mixer reference can be absent, and either case gives null, so
    // callers must check the result.
    return settings && settings->audioMixer ? settings->audioMixer->Mixer() : nullptr;
}

std::vector<std::pair<std::string, std::string>> GameplayServices::CatalogueCarNames() {
    std::vector<std::pair<std::string, std::string>> names;
    // Without a catalogue the list stays empty. Each pair holds the Russian name first and the
    // English one second, in catalogue order.
    if (std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance()) {
        names.reserve(catalogue->TavikDemoVehicles.size());
        for (const Tavik_DemoVehicles::Tavik_DemoVehicle& car : catalogue->TavikDemoVehicles) {
            names.emplace_back(car.displayNameRu, car.displayNameEn);
        }
    }
    return names;
}

void GameplayServices::MenuStarted() { Tavik_Core::fromSave = false; }

void GameplayServices::Install() { GameplayVehicleServices::Install(std::make_unique<GameplayServices>()); }

GameplayVehicleServices::BusDoorState GameplayServices::PlayerBusDoors() {
    // The chain runs from manager to active car to bus doors. A gap at any step means there are no
    // doors to report, which also covers cars that are not buses.
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    Tavik_CarControllerV3* car = manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
    DoorBusSystem* doors = car != nullptr ? car->bussys.Get() : nullptr;
    if (doors == nullptr) {
        return BusDoorState::None;
    }
    // Damage in either door group is enough to report the whole bus as damaged.
    const bool damaged = doors->CheckDamageFirstGroup() || doors->CheckDamageSecondGroup();
    return damaged ? BusDoorState::Damaged : BusDoorState::Intact;
}

GameplayVehicleServices::HudSets GameplayServices::PlayerHudSets() {
    return HudButtonSets::Choose(HudButtonSets::OfPlayerCar());
}
