#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"

#include <memory>
#include <vector>

namespace ob {
class AudioMixer;
class Camera;
class Image;
class Sprite;
class GameObject;
class Material;
class Texture;
} // namespace ob

class AdsInGame;
class CustomDropdownBase;
class InGameMenu;

// The bootstrap of every gameplay scene, on the object tagged "GameController" beside MenuInGame.
// Waking, it renews the scene record, resets pause and physics timing, lets the physics step itself
// and applies the stored control mode; starting, it applies the scene settings (view distance, fire,
// shadows, parallax maps). Escape (the Android back key) asks whether to leave; LoadMenu leaves.
// It reaches the vehicle package through GameplayVehicleServices.
class GoMenu final : public ob::Behaviour {
    OB_COMPONENT(GoMenu)

    // The cameras that FarSet found.
    std::vector<ob::Ref<ob::Camera>> camInTheScene;
    // Found when the scene starts.
    ob::Ref<AdsInGame> adsInGame;
    // The map's fire effects, shown by the stored "Fire" switch; may be unset.
    ob::Ref<ob::GameObject> Fire;
    // Materials whose parallax height map follows the texture quality.
    std::vector<std::shared_ptr<ob::Material>> OffHeightMap;
    // The height map those materials get back when the quality allows it.
    std::shared_ptr<ob::Texture> glassMap;
    // The in-game menu; found on its own object when it wakes, if not set.
    ob::Ref<InGameMenu> menu;
    // The vehicle package's mixer; taken from the vehicle services when it wakes, if not set.
    std::shared_ptr<ob::AudioMixer> tavikaudio;
    // Dropdowns whose open list closes when the player backs out (Escape).
    std::vector<ob::Ref<CustomDropdownBase>> dropdownToHide;

    // Gives every camera of the loaded scenes, inactive ones too, the far clip distance
    // GameState Settings ViewDistance (metres) and keeps them in camInTheScene.
    void FarSet();
    // Applies the stored control mode "DRP_Controls" (0..4) to the settings and the vehicle package.
    void SetControlls();
    // Back to the menu: advert hook, time scale 1, listener volume 1, not in gameplay, mouse
    // released, the package's "pitch" 1, the exit advert, then the scene "menu" replaces all.
    void LoadMenu();
    // Closes the open option list of every dropdown of dropdownToHide.
    void hideDropdowns();
    // The player's car changed (also the free camera entered or left, or the route panel took a
    // car): of the HUD's three police-light sets and three bus-door sets, only the one that fits
    // the car shows (the choice comes from the gameplay services), and the door pictures follow
    // the doors.
    void ChangedCar();
    // The bus-door buttons show SpriteBrokeDoor while a door group of the player's bus is damaged,
    // else SpriteOkDoor; nothing while the player car has no bus doors.
    void UpdateSpritesButtonBusDoor();
    // Hide the three sets of their kind.
    void DisableAllPoliceButtons();
    void DisableAllDoorButtons();

    // ---- the HUD's button sets (scene data) ----
    ob::Ref<ob::GameObject> policeButtons;        // the driven car's police-light buttons
    ob::Ref<ob::GameObject> policeButtonsFreeCam; // the same, while the free camera is on
    ob::Ref<ob::GameObject> policeButtonsNpc;     // for a spawned car whose route is being recorded
    ob::Ref<ob::GameObject> DoorBusButtons;
    ob::Ref<ob::GameObject> DoorBusButtonsFreeCam;
    ob::Ref<ob::GameObject> DoorBusButtonsNpc;
    std::vector<ob::Ref<ob::Image>> SpritesDoorBus;    // the door buttons' images
    std::shared_ptr<const ob::Sprite> SpriteOkDoor;    // intact doors
    std::shared_ptr<const ob::Sprite> SpriteBrokeDoor; // a damaged door group

    // The exit dialog's texts.
    static constexpr const char* ExitTitleRu = "Выйти в меню?";
    static constexpr const char* ExitTitleEn = "Exit to menu?";
    static constexpr const char* ExitNoRu = "Нет";
    static constexpr const char* ExitNoEn = "No";
    static constexpr const char* ExitYesRu = "Да";
    static constexpr const char* ExitYesEn = "Yes";

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void Update() override;

private:
    void ApplyShadowQuality();
    void ApplyParallaxMaps();

    ob::SignalConnection vehicleChanged;
};
