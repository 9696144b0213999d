#pragma once

#include "core/GameStateRecords.h"
#include "core/InGameMenu.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/core/Signal.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class Animation;
class Button;
class CanvasGroup;
class GameObject;
class Image;
class InputField;
class Text;
class Transform;
} // namespace ob

class CarSettingsManager;
class CustomDropdown;
class FreeCamManager;
class Tavik_CarControllerV3;
class Tavik_UIDashboardButton;

// The menu of every gameplay scene, on the object tagged "GameController" beside GoMenu. It owns the
// player's car in the scene (the first spawn at the map's spawn point, another car from the car
// list, the respawn where the car stands, the restart with the car and occupants kept for it), the
// advert unlock of locked cars, the menu's panels and the rules by which they open and close, the
// shared message box, and the gravity, damage, behaviour, controller, touch-control and quality
// choices. Panels of parts still to come (traffic, paint) may be absent; their operations then
// only open and close what is there.
class MenuInGame final : public InGameMenu {
    OB_COMPONENT(MenuInGame)

    // ---- texts and numbers of the menu ----
    static constexpr float EarthGravity = -9.81f, MoonGravity = -1.62f, JupiterGravity = -24.79f, SpaceGravity = 0.0f;
    static constexpr float MaxGravity = 2.0f, MinGravity = -30.0f; // m/s², vertical
    static constexpr int MaxDamage = 30, MinDamage = -30;
    static constexpr float AnimBlockSeconds = 0.8f;  // real time
    static constexpr float SpawnBlockSeconds = 0.8f; // game time
    static constexpr float MainPanelScale = 0.97172f;
    static constexpr float RespawnLift = 1.0f; // metres above the old car
    static constexpr int DrivenAxleWarnings = 2;
    static constexpr int DriftNoticeLimit = 3;
    static constexpr const char* LastBehaviorKey = "LastBeh";
    static constexpr const char* DriftHelperKey = "HelperDrift";
    static constexpr const char* UnlockSuffix = "Unlock";
    static constexpr const char* SpawnPointName = "spawn_point";
    static constexpr const char* BuiltInMap = "OblimarMap";
    // The twelve panel transitions of Anims.
    static constexpr const char* ClipOpenSettingsAll = "OpenSettingsAll";
    static constexpr const char* ClipCloseSettingsAll = "CloseSettingsAll";
    static constexpr const char* ClipOpenTraffic = "OpenTrafficSettings";
    static constexpr const char* ClipCloseTraffic = "CloseTrafficSettings";
    static constexpr const char* ClipOpenCarSetting = "openCarSetting";
    static constexpr const char* ClipCloseCarSetting = "closeCarSett";
    static constexpr const char* ClipSettingsToColor = "FromSettingsToColor";
    static constexpr const char* ClipColorToSettings = "FromColorToSettings";
    static constexpr const char* ClipColorToWheel = "FromColorCarToWheelColor";
    static constexpr const char* ClipWheelToColor = "FromWheelColorToColorCar";
    static constexpr const char* ClipColorToWindow = "FromColorCarToWindowColor";
    static constexpr const char* ClipWindowToColor = "FromColorWindowToColorCar";
    static constexpr std::array<const char*, 12> TransitionClips{
        ClipOpenSettingsAll, ClipCloseSettingsAll, ClipOpenTraffic,     ClipCloseTraffic,
        ClipOpenCarSetting,  ClipCloseCarSetting,  ClipSettingsToColor, ClipColorToSettings,
        ClipColorToWheel,    ClipWheelToColor,     ClipColorToWindow,   ClipWindowToColor};
    // Preset button colours (0..1).
    static constexpr ob::Color SelectedButton{228.0f / 255.0f, 1.0f, 121.0f / 255.0f, 1.0f};
    static constexpr ob::Color SelectedText{1.0f, 1.0f, 1.0f, 1.0f};
    static constexpr ob::Color UnselectedButton{115.0f / 255.0f, 128.0f / 255.0f, 66.0f / 255.0f, 238.0f / 255.0f};
    static constexpr ob::Color UnselectedText{203.0f / 255.0f, 202.0f / 255.0f, 202.0f / 255.0f, 181.0f / 255.0f};

    MenuInGame() = default;

    // ---- authored (scene data) ----
    std::string selectedVehicleIndividualId; // catalogue id of the car the menu considers chosen
    int lastSelectedVehicleIndex = 0;        // car-list option last accepted
    ob::Ref<ob::Animation> Anims;            // the panel transitions, TransitionClips
    ob::Ref<ob::GameObject> AllSettCar, MainSett, MenuButton, versionText, TipMenu;
    ob::Ref<ob::GameObject> ThisCarSettings, ColorCarSetting, TrafficSettings, SettingObj; // may be missing
    ob::Ref<ob::InputField> inputGravity, inputDamage;
    ob::Ref<ob::CanvasGroup> one, two;             // opaque whenever the menu opens or closes
    ob::Ref<ob::GameObject> fastExit;              // full-screen tap area that closes the menu (with an image)
    std::array<ob::Ref<ob::Image>, 4> Buttons;     // gravity presets: Earth, Moon, Jupiter, Space
    std::array<ob::Ref<ob::Text>, 4> textsButtons; // their labels
    ob::Ref<ob::Text> ButtonStartPoint, ButtonCheckpoint, alertTittle; // message box: negative, positive, title
    ob::Ref<ob::Button> Positive, Negative;
    ob::Ref<CustomDropdown> carselector;         // options: m_IndividualName a catalogue id, m_NeedAd locked
    ob::Ref<FreeCamManager> freecam;             // found in the scene when missing
    ob::Ref<CarSettingsManager> settingsManager; // found on its own object when missing
    std::vector<ob::Ref<Tavik_UIDashboardButton>> buttonsHelpers; // refreshed after a behaviour change
    ob::Ref<ob::GameObject> SelectSpawnMenu;                      // the message box panel
    ob::Ref<ob::GameObject> ColorWindowPanel, WheelColorPanel;    // may be missing
    // ---- running ----
    bool SpawnedColorOpen = false; // painting a free-camera car: panels shown without transitions
    int HowmuchAttention = 0;      // closes refused because no drive axle is chosen
    bool ThisCarSettingsOpen = false;
    bool ThisCarColorOpen = false; // the body paint panel was opened from the menu
    bool blockAnims = false;       // a transition started less than 0.8 s of real time ago
    bool spawnblock = false;       // a respawn happened less than 0.8 s of game time ago
    bool GiveReward = false;       // set by the advert pacing when a rewarded video was watched
    int IndexCarForReward = -1;    // car-list index to select after the reward; -1 from the free camera
    ob::RoutineHandle spawnBlockCoroutine;

    // Raised when a paint panel opened from the menu is closed.
    using ColorClose = ob::Signal<>;
    static ColorClose& colorclosed();

    // ---- called by other parts ----
    void AlertSmall(const std::string& TittleRu, const std::string& buttonNegativeRu,
                    const std::string& buttonPositiveRu, const std::string& TittleEn,
                    const std::string& buttonNegativeEn, const std::string& buttonPositiveEn,
                    std::function<void()> actionIfPositive, std::function<void()> actionIfNegative) override;
    void FastClose() override;
    // The first spawn of the player's car at `spawnPoint`: the restart snapshot of this scene (used
    // once), else the catalogue car `defaultVehicleId` (else the first catalogue car).
    void SpawnMapVehicle(ob::Transform* spawnPoint, std::string_view defaultVehicleId);
    // Vertical gravity from typed text (see the gravity rules); returns the gravity applied.
    float GravityChange(const std::string& text);
    void StartSpawnBlock();
    // The car template of the chosen car, or null.
    Tavik_CarControllerV3* returnLastCar() const;
    void TryShowAd();
    void CloseColorMenuDestroy() { FastClose(); }
    // The message box is showing.
    bool IsAlertShown() const;
    void CloseColorSpawnedCar();
    void FastClodeSpawnedWindowColor();

    // ---- bound to the menu's controls ----
    void SelectVehicle(int index);
    void ButtonRespawn();
    void RestartScene();
    void SetBehavior(int index);
    void SetController(int index);
    void SetMobileController(int index);
    void SetQuality(int index);
    void Quit();
    void GoToCreateTraffic();
    void OpenMain();
    void OpenSettingAllCars();
    void CloseSettingAllCars();
    void OpenTrafficSettings();
    void CloseTrafficSettings();
    void OpenSettingThiscar();
    void CloseSettingThiscar();
    void OpenColor();
    void CloseColor();
    void CloseColorFast();
    void OpenColorSpawnedCar();
    void OpenWheelColor();
    void CloseWheelColor();
    void OpenColorWindow();
    void CloseColorWindow();
    void Earth() { ButtonGravity(EarthGravity, 0); }
    void lune() { ButtonGravity(MoonGravity, 1); }
    void Yuipiter() { ButtonGravity(JupiterGravity, 2); }
    void Space() { ButtonGravity(SpaceGravity, 3); }
    // Damage strength from typed text (-30..30, letters 0); returns the strength applied.
    int DamageChange(const std::string& text);
    // ---- message-box actions ----
    void SaveManiquensAndSpawn();
    // Replaces the player car by the chosen catalogue car where it stands, upright.
    void Spawn();
    void SelectFirstPoint();
    void SelectRespawnPoint();
    void FastCloseWithoutCheck();

    // ---- steps ----
    bool CheckIfNeedAd(int index);
    void ButtonGravity(float value, int index);
    void ResetAllButtons();
    void SaveMapRestart();
    void BehaviorChanged();
    // The gravity a text asks for: none for empty or unparsable text (including "nan" and "inf");
    // "." and "," both separate decimals.
    static std::optional<float> ParseGravity(std::string_view text);
    // The whole number a text asks for; none for empty or non-integer text.
    static std::optional<int> ParseDamage(std::string_view text);
    // The heading-only rotation of a car pose: the yaw of its forward vector on the ground plane
    // (of its up vector when the forward points straight up or down).
    static ob::Quaternion UprightHeading(const ob::Quaternion& rotation);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void Update() override;

private:
    // The player's car of the running scene, or null.
    static Tavik_CarControllerV3* PlayerCar();
    // A message-box answer that calls `action` on this menu, or nothing once the menu is gone (the
    // box can outlive it when the scene changes under it).
    std::function<void()> WhileAlive(void (MenuInGame::*action)());
    void PlayTransition(const char* clip, bool block, bool enable);
    void StartAnimBlock();
    // The tuning panel's drive-axle rule: false (with the notice) while closing must be refused.
    bool DrivenAxleAllowsClose();
    void Notice(const char* ru, const char* en);
    void SetShown(const ob::Ref<ob::GameObject>& object, bool shown);
    bool Shown(const ob::Ref<ob::GameObject>& object) const;
    void SetFastExitHitTest(bool on);
    void SetTwoOpaque();
    void WriteGravityText(float value);
    void ReloadScene();
    bool FreeCameraOn() const;
    ob::Routine AnimBlock();
    ob::Routine SpawnBlock();

    ob::SignalConnection behaviorChanged;
    ob::SignalConnection carPicked;
    ob::RoutineHandle blockCorutine;
};
