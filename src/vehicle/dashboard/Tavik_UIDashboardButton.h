#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/core/Signal.h"
#include "platform/ui/EventInterfaces.h"

#include <string>
#include <vector>

namespace ob {
class Animation;
class CanvasGroup;
class GameObject;
class Scrollbar;
class Text;
} // namespace ob

class Tavik_CarControllerV3;
class invisibleButton;

// One button of the HUD's dashboard row: a click acts on the active player car by the button's type
// (engine, assists, lights, indicators, gears, record and replay, camera, screenshot, siren, light
// bar, bus doors) and then refreshes the button's own look (Check). The row is also where short
// status messages appear: ShowResultScreen plays the status box in real time, so a message shows
// in slowed or stopped time too; the recorder uses it for its 3 s and 5 s messages.
class Tavik_UIDashboardButton final : public ob::Behaviour, public ob::IPointerClickHandler {
    OB_COMPONENT(Tavik_UIDashboardButton)

    enum class ButtonType {
        Start = 0,
        ABS = 1,
        ESP = 2,
        TCS = 3,
        Headlights = 4,
        LeftIndicator = 5,
        RightIndicator = 6,
        Gear = 7,
        Low = 8,
        Med = 9,
        High = 10,
        SH = 11,
        GearUp = 12,
        GearDown = 13,
        HazardLights = 14,
        Record = 15,
        Replay = 16,
        Neutral = 17,
        ChangeCamera = 18,
        TakeScreen = 19,
        PoliceAudio = 20,
        PoliceFlares = 21,
        DoorOpenBus = 22
    };

    // Stored int: 1 shows the screenshot button.
    static constexpr const char* ScreenButtonKey = "ScreenButton";
    // The status box's clip; it holds at StatusHoldAt seconds for the message's extra time.
    static constexpr const char* StatusClip = "ScreenshotMake";
    static constexpr float StatusHoldAt = 1.0f;
    // How long a message shows by default (s), and the part of it the clip shows without holding.
    static constexpr float DefaultVisibleDuration = 0.4f;
    // Groups hidden for a screenshot keep this alpha: invisible, yet still laid out and drawn.
    static constexpr float ScreenshotHiddenAlpha = 0.000001f;
    // The engine quality levels of the Low, Med and High buttons.
    static constexpr int QualityLow = 1, QualityMedium = 3, QualityHigh = 5;
    // The saved picture's album (by language) and name.
    static constexpr const char* AlbumRu = "Облимар";
    static constexpr const char* AlbumEn = "Oblimar";
    static constexpr const char* ScreenshotFileName = "oblimarScreen.png";
    // The screenshot's messages.
    static constexpr const char* PermissionTextRu = "Дайте разрешение к галерее в настройках";
    static constexpr const char* PermissionTextEn = "Give permission to the gallery in settings";
    static constexpr const char* SavedTextRu = "скриншот сохранен в галерее";
    static constexpr const char* SavedTextEn = "screenshot saved in gallery";
    static constexpr const char* SaveFailedTextRu = "Ошибка при сохранении скриншота";
    static constexpr const char* SaveFailedTextEn = "Error saving screenshot";

    Tavik_UIDashboardButton() = default;
    // A copy starts without the original's subscriptions and running capture.
    Tavik_UIDashboardButton(const Tavik_UIDashboardButton& other);

    ButtonType buttonType() const { return _buttonType; }
    void SetButtonType(ButtonType type) { _buttonType = type; }

    // The action of the button's type, then Check.
    void OnClicked();
    void OnPointerClick(ob::PointerEventData& eventData) override;
    // With an image on the button and a live player car: ABS, ESP, TCS and SH are white while the
    // car's switch is on and grey while off; Headlights is white while a beam is on. Other types are
    // left alone.
    void Check();
    // Shows `ru` when the game's language is "RU", else `en`, on the status box for
    // visibleDuration seconds of real time (the clip's own time at the least).
    void ShowResultScreen(const std::string& ru, const std::string& en);
    void ShowResultScreen(const std::string& ru, const std::string& en, float visibleDuration);

    // The button that shows the recorder's messages: the first screenshot button of the scene
    // (inactive ones count, since it hides while "ScreenButton" is not 1) whose status box and its
    // text both exist; null when there is none.
    static Tavik_UIDashboardButton* FindStatusButton();

    // The gear lever's new position: 0 first gear, up to 0.5 neutral, above 0.5 reverse.
    void GearSliderChanged(float value);

    // A Gear button takes its scroll bar; a screenshot button hides unless stored "ScreenButton" is 1.
    void Start() override;
    void OnEnable() override;
    // A picture interrupted by disabling the button puts the HUD back at once.
    void OnDisable() override;
    void OnDestroy() override;

    // authored (HUD)
    ButtonType _buttonType = ButtonType::Start;
    ob::Ref<ob::Scrollbar> gearSlider;                          // Gear: the lever, found under the button at start
    std::vector<ob::Ref<ob::CanvasGroup>> canvasToDisable;      // TakeScreen: the HUD groups a picture leaves out
    std::vector<ob::Ref<ob::CanvasGroup>> canvasToEnableIgnore; // groups that ignore their parents outside a picture
    ob::Ref<ob::GameObject> watermark;                          // shown only in pictures
    ob::Ref<ob::Animation> ScreenStatus;                        // the status box with its clip StatusClip
    ob::Ref<ob::Text> ScreenStatusText;                         // the status box's text
    ob::Ref<invisibleButton> InvisibleButton;                   // the HUD-hiding button
    // running
    int gearDirection = 0; // the lever's last position: 0 first, 1 neutral, 2 reverse

private:
    // Subscriptions belong to the listening button: a copy starts without them.
    struct Connections {
        Connections() = default;
        Connections(const Connections&) {}
        Connections& operator=(const Connections&) { return *this; }
        ob::ScopedConnection gearSlider;
    };

    // What a picture changed on the HUD, to put back when it is taken (or interrupted).
    struct PendingCapture {
        bool active = false;
        bool hudShown = true;
        bool hiderHidden = false;
        std::vector<float> alphas; // of canvasToDisable, in order
    };

    static Tavik_CarControllerV3* PlayerCar();
    void ShowTakeScreenByStoredChoice();
    void TakeScreen();
    ob::Routine CaptureScreen();
    void RestoreHud();

    Connections connections;
    PendingCapture capture;
};
