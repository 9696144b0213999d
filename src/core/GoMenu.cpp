/*
 * Sets a gameplay scene up when it wakes and takes the player back to the menu when they leave.
 * Awake renews the run state first and then applies the stored control mode; Start follows with
 * what needs the scene's objects: cameras, fire, lights, materials and the advert component. After
 * that the code reacts to two things: the back key, which opens a dialog whose Yes runs LoadMenu,
 * and the vehicle-changed event, which re-chooses the HUD's button sets. The vehicle package is
 * reached through the installed services, asked for anew at each use.
 */
#include "core/GoMenu.h"

#include "core/AdsInGame.h"
#include "core/CustomDropdownBase.h"
#include "core/GameLog.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/GameplayVehicleServices.h"
#include "core/InGameMenu.h"
#include "core/PhysicsTimePolicy.h"
#include "core/invisibleButton.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/SceneManager.h"
#include "platform/input/Input.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/ui/Image.h"

namespace {

// Every choice of the settings screen's controls list, "DRP_Controls", is the control mode less one.
constexpr const char* ControlsKey = "DRP_Controls";

using Services = GameplayVehicleServices;

} // namespace

void GoMenu::Awake() {
    // Comes first because it replaces the whole Scene record: whatever was written to that record
    // before this call is lost.
    GameState::BeginGameplayScene();
    GamePause::ResetSession();
    PhysicsTimePolicy::ResetSession();
    // A map may have been left in script-stepped mode (a replay tool); gameplay steps by itself.
    if (ob::PhysicsWorld* world = ob::PhysicsWorld::Find()) {
        world->simulationMode = ob::SimulationMode::FixedUpdate;
    }
    if (!menu) {
        menu = GetGameObject()->GetComponent<InGameMenu>();
    }
    if (!tavikaudio) {
        tavikaudio = Services::Installed().VehicleMixer();
    }
    SetControlls();
}

void GoMenu::OnEnable() {
    if (ob::Signal<>* changed = Services::Installed().VehicleChanged()) {
        // The callback holds a handle instead of a bare pointer, so an event that arrives after
        // this component is gone does nothing.
        ob::Ref<GoMenu> self(this);
        vehicleChanged = changed->Connect([self] {
            if (self) {
                self->ChangedCar();
            }
        });
    }
}

void GoMenu::OnDisable() {
    if (ob::Signal<>* changed = Services::Installed().VehicleChanged()) {
        changed->Disconnect(vehicleChanged);
    }
    vehicleChanged = {};
}

// The stored value counts from 0 and the control mode from 1. A missing key reads 0 and gives
// index 1; a stored 4 gives 5, the last valid one; a stored 7 gives 8, which SetControlByIndex
// turns into Buttons.
void GoMenu::SetControlls() {
    PlayerSettingsState& settings = GameState::Settings();
    settings.SetControlByIndex(ob::Prefs::GetInt(ControlsKey, 0) + 1);
    Services& vehicles = Services::Installed();
    // Both calls are needed: the first picks the kind of touch control, the second makes touch the
    // active controller. Without the second, a package last set to Keyboard would stay on it.
    auto touch = [&](Services::TouchControl control) {
        vehicles.SetMobileController(control);
        vehicles.SetController(Services::ControllerType::Mobile);
    };
    switch (settings.Controls) {
    case Data::Control::Joystick:
        touch(Services::TouchControl::Joystick);
        break;
    case Data::Control::SteeringWheel:
        touch(Services::TouchControl::SteeringWheel);
        break;
    case Data::Control::Accelerometer:
        touch(Services::TouchControl::Gyro);
        break;
    case Data::Control::Keyboard:
        if (vehicles.IsKeyboardConnected()) {
            vehicles.SetController(Services::ControllerType::Keyboard);
        } else {
            // A stored keyboard choice with no keyboard attached would leave the car without
            // controls. The reset also rewrites the stored choice, so the keyboard has to be
            // chosen again later.
            vehicles.ResetControls();
        }
        break;
    case Data::Control::Buttons:
    default:
        touch(Services::TouchControl::TouchScreen);
        break;
    }
}

void GoMenu::Start() {
    // Settings.Vibration needs no set-up here: the haptics layer opens the controllers itself.
    // The renderer has no reflection probes, so stored "Reflections" has nothing to switch yet.
    FarSet();
    if (Fire) {
        Fire->SetActive(ob::Prefs::GetInt("Fire", 0) != 0);
    }
    ApplyShadowQuality();
    ApplyParallaxMaps();
    adsInGame = ob::FindObjectOfType<AdsInGame>();
}

void GoMenu::FarSet() {
    // Emptied first, so that a repeated call does not list a camera twice.
    camInTheScene.clear();
    const float far = static_cast<float>(GameState::Settings().ViewDistance);
    for (ob::Camera* camera : ob::FindObjectsOfType<ob::Camera>(true)) {
        camera->farClipPlane = far;
        camInTheScene.emplace_back(camera);
    }
}

// The engine has one shadow quality, all shadows allowed: hard shadows of real-time suns become soft.
void GoMenu::ApplyShadowQuality() {
    // Lights that cast no shadows keep none, and those already soft are left alone. This is a
    // single pass from Start, so a sun enabled later keeps the setting it has.
    for (ob::Light* light : ob::FindObjectsOfType<ob::Light>()) {
        if (light->type == ob::LightType::Directional && light->IsEnabled() &&
            light->shadows == ob::LightShadows::Hard) {
            light->shadows = ob::LightShadows::Soft;
        }
    }
}

// Textures always load at full resolution here, so the parallax maps stay on.
void GoMenu::ApplyParallaxMaps() {
    // All listed materials share the one glassMap; empty entries in the list are skipped.
    for (const std::shared_ptr<ob::Material>& material : OffHeightMap) {
        if (material) {
            material->EnableKeyword("_PARALLAXMAP");
            material->SetTexture("_ParallaxMap", glassMap);
        }
    }
}

void GoMenu::Update() {
    if (!ob::Input::GetKeyDown(ob::Input::BackKey)) {
        return;
    }
    if (ob::Prefs::GetInt("InvisibleButtons", 0) == 1) {
        invisibleButton* hider = ob::FindObjectOfType<invisibleButton>();
        // A false flag means the last click switched the controls off, so one more click brings
        // them back before the dialog opens. When they are already on, a click would switch them
        // off, hence the test.
        if (hider != nullptr && !hider->hide) {
            hider->OnClicked();
        }
    }
    // Released before the dialog opens, as a captured mouse could not be used to press its
    // buttons.
    Services::Installed().LockMouse(false);
    if (menu) {
        ob::Ref<GoMenu> self(this);
        ob::Ref<InGameMenu> inGame = menu;
        // Mind the order: the texts go No before Yes, but the actions go Yes before No. Swapping
        // the two lambdas would make No leave the map.
        menu->AlertSmall(
            ExitTitleRu, ExitNoRu, ExitYesRu, ExitTitleEn, ExitNoEn, ExitYesEn,
            [self] {
                if (self) {
                    self->LoadMenu();
                }
            },
            [inGame] {
                if (inGame) {
                    inGame->FastClose();
                }
            });
    }
    hideDropdowns();
}

void GoMenu::hideDropdowns() {
    for (const ob::Ref<CustomDropdownBase>& dropdown : dropdownToHide) {
        if (dropdown) {
            dropdown->Hide();
        }
    }
}

void GoMenu::DisableAllPoliceButtons() {
    for (const ob::Ref<ob::GameObject>& set : {policeButtons, policeButtonsFreeCam, policeButtonsNpc}) {
        if (set) {
            set->SetActive(false);
        }
    }
}

void GoMenu::DisableAllDoorButtons() {
    for (const ob::Ref<ob::GameObject>& set : {DoorBusButtons, DoorBusButtonsFreeCam, DoorBusButtonsNpc}) {
        if (set) {
            set->SetActive(false);
        }
    }
}

// Hides all sets of a kind before showing one, so at most one stays visible whatever was shown
// before. For police FreeCam, doors None and hasBusDoors true, the free camera's police set shows,
// the door pictures are refreshed and no door set appears.
void GoMenu::ChangedCar() {
    using Set = Services::HudSet;
    const Services::HudSets sets = Services::Installed().PlayerHudSets();
    auto show = [](Set chosen, const ob::Ref<ob::GameObject>& driven, const ob::Ref<ob::GameObject>& freeCam,
                   const ob::Ref<ob::GameObject>& npc) {
        const ob::Ref<ob::GameObject>* shown = chosen == Set::Driven    ? &driven
                                               : chosen == Set::FreeCam ? &freeCam
                                               : chosen == Set::Npc     ? &npc
                                                                        : nullptr;
        if (shown != nullptr && *shown) {
            (*shown)->SetActive(true);
        }
    };
    DisableAllPoliceButtons();
    show(sets.police, policeButtons, policeButtonsFreeCam, policeButtonsNpc);
    DisableAllDoorButtons();
    // The door sets are already hidden here, so a car without bus doors leaves none on screen.
    if (!sets.hasBusDoors) {
        return;
    }
    UpdateSpritesButtonBusDoor();
    show(sets.doors, DoorBusButtons, DoorBusButtonsFreeCam, DoorBusButtonsNpc);
}

void GoMenu::LoadMenu() {
    if (adsInGame) {
        // A plain call, not a destruction: the component lives on and is used again below for the
        // exit advert.
        adsInGame->OnDestroy();
    }
    // Time scale and listener volume do not belong to the scene, so a slowed or muted game would
    // carry over into the menu if they were not put back here.
    GamePause::SetGameplayScale(1.0f);
    ob::AudioListener::volume = 1.0f;
    // Cleared by hand, because the record itself is only renewed once the menu starts.
    GameState::Scene().IsGameplay = false;
    Services::Installed().LockMouse(false);
    if (tavikaudio) {
        tavikaudio->SetFloat("pitch", 1.0f);
    }
    if (adsInGame) {
        adsInGame->GotoMainMenu();
    }
    // No analytics client is part of this build; the event goes to the log under its own name.
    GameLog::Info(
        GameLogCategory::ThirdParty, [] { return std::string("analytics event: Переход в меню"); }, this);
    // Stays last: the steps above use objects of the scene that this load replaces.
    ob::SceneManager::Instance().LoadScene("menu");
}

void GoMenu::UpdateSpritesButtonBusDoor() {
    const GameplayVehicleServices::BusDoorState state = GameplayVehicleServices::Installed().PlayerBusDoors();
    if (state == GameplayVehicleServices::BusDoorState::None) {
        return;
    }
    // The state covers the bus as a whole, so all images get the same sprite and do not tell which
    // door group is damaged.
    const std::shared_ptr<const ob::Sprite>& sprite =
        state == GameplayVehicleServices::BusDoorState::Damaged ? SpriteBrokeDoor : SpriteOkDoor;
    for (const ob::Ref<ob::Image>& ref : SpritesDoorBus) {
        if (ob::Image* image = ref.Get()) {
            image->SetSprite(sprite);
        }
    }
}
