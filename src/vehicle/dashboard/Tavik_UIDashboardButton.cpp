/*
 * Handles the dashboard buttons: a click runs the action of the button's type on the recorder, the
 * camera or the active player car, and Check then recolours the button. The gear lever takes
 * another path, through its scroll bar's signal. A screenshot runs as a routine that hides the
 * HUD, waits for the frame to end, reads the screen, puts the HUD back and hands the PNG to the
 * gallery. What it changed is kept in capture, which RestoreHud uses both after the picture and
 * when the button is disabled midway.
 */
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"

#include "vehicle/equipment/DoorBusSystem.h"
#include "vehicle/equipment/FlareManager.h"

#include "core/GameState.h"
#include "core/UnscaledTimeAnimationController.h"
#include "core/invisibleButton.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"
#include "platform/input/DevicePlatform.h"
#include "platform/render/QualitySettings.h"
#include "platform/render/ScreenCapture.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/EventData.h"
#include "platform/ui/Image.h"
#include "platform/ui/Scrollbar.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr const char* LogCategory = "Dashboard";
const ob::Color SwitchOn{1.0f, 1.0f, 1.0f, 1.0f};
const ob::Color SwitchOff{0.25f, 0.25f, 0.25f, 1.0f};

bool Russian() { return GameState::Settings().Language == "RU"; }

using IndicatorsOn = Tavik_CarControllerV3::IndicatorsOn;

// The indicator state a button asks for: it, or off when it is already that.
IndicatorsOn Toggle(IndicatorsOn current, IndicatorsOn asked) { return current == asked ? IndicatorsOn::Off : asked; }

} // namespace

// The members are listed by hand, leaving connections and capture at their defaults. A field added
// to the class must be added here too, or copies will start with its default value.
Tavik_UIDashboardButton::Tavik_UIDashboardButton(const Tavik_UIDashboardButton& other)
    : ob::Behaviour(other), _buttonType(other._buttonType), gearSlider(other.gearSlider),
      canvasToDisable(other.canvasToDisable), canvasToEnableIgnore(other.canvasToEnableIgnore),
      watermark(other.watermark), ScreenStatus(other.ScreenStatus), ScreenStatusText(other.ScreenStatusText),
      InvisibleButton(other.InvisibleButton), gearDirection(other.gearDirection) {}

// Looked up anew on each use, so a change of car takes effect at once. Callers must handle null,
// which means no scene manager or no active car.
Tavik_CarControllerV3* Tavik_UIDashboardButton::PlayerCar() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    return manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
}

// ---- lifecycle ----

void Tavik_UIDashboardButton::Start() {
    if (_buttonType == ButtonType::Gear) {
        if (!gearSlider) {
            gearSlider = GetGameObject()->GetComponentInChildren<ob::Scrollbar>(true);
        }
        if (ob::Scrollbar* lever = gearSlider.Get()) {
            // The handler captures a bare this, so the connection must not outlive the button;
            // OnDestroy drops it.
            connections.gearSlider =
                lever->onValueChanged.ConnectScoped([this](float value) { GearSliderChanged(value); });
        }
    }
    ShowTakeScreenByStoredChoice();
    Check();
}

void Tavik_UIDashboardButton::OnEnable() {
    ShowTakeScreenByStoredChoice();
    Check();
}

void Tavik_UIDashboardButton::OnDisable() { RestoreHud(); }

void Tavik_UIDashboardButton::OnDestroy() { connections.gearSlider.Disconnect(); }

void Tavik_UIDashboardButton::ShowTakeScreenByStoredChoice() {
    // A missing key reads as 0 and hides the button as well. OnEnable repeats the test, so
    // activating the button from elsewhere does not keep it visible unless 1 is stored.
    if (_buttonType == ButtonType::TakeScreen && ob::Prefs::GetInt(ScreenButtonKey, 0) != 1) {
        GetGameObject()->SetActive(false);
    }
}

// ---- clicks ----

void Tavik_UIDashboardButton::OnPointerClick(ob::PointerEventData& eventData) {
    if (eventData.button == ob::PointerButton::Left) {
        OnClicked();
    }
}

// Works in two passes over the type: the first holds the commands that need no car, the second
// those that act on one. No type has a case in both, and Gear has one in neither, since its lever
// does the work.
void Tavik_UIDashboardButton::OnClicked() {
    // The recorder and camera commands go through the facade also without a car: the scene manager
    // then finds nothing to act on.
    switch (_buttonType) {
    case ButtonType::Record:
        Tavik::StartStopRecord();
        break;
    case ButtonType::Replay:
        Tavik::StartStopReplay();
        break;
    case ButtonType::Neutral:
        Tavik::StopRecordReplay();
        break;
    case ButtonType::ChangeCamera:
        Tavik::ChangeCamera();
        break;
    case ButtonType::TakeScreen:
        TakeScreen();
        break;
    default:
        break;
    }

    Tavik_CarControllerV3* car = PlayerCar();
    if (car != nullptr) {
        switch (_buttonType) {
        case ButtonType::Start:
            car->KillOrStartEngine();
            break;
        case ButtonType::ABS:
            car->ABS = !car->ABS;
            break;
        case ButtonType::ESP:
            car->ESP = !car->ESP;
            break;
        case ButtonType::TCS:
            car->TCS = !car->TCS;
            break;
        case ButtonType::SH:
            car->steeringHelper = !car->steeringHelper;
            break;
        case ButtonType::Headlights:
            // Off, then the low beam, then both beams, then off again.
            if (!car->lowBeamHeadLightsOn && !car->highBeamHeadLightsOn) {
                car->lowBeamHeadLightsOn = true;
            } else if (!car->highBeamHeadLightsOn) {
                car->highBeamHeadLightsOn = true;
            } else {
                car->lowBeamHeadLightsOn = false;
                car->highBeamHeadLightsOn = false;
            }
            break;
        case ButtonType::LeftIndicator:
            // The car holds a single indicator state, so asking for left while the hazards run
            // replaces All with Left; a second press then gives Off.
            car->indicatorsOn = Toggle(car->indicatorsOn, IndicatorsOn::Left);
            break;
        case ButtonType::RightIndicator:
            car->indicatorsOn = Toggle(car->indicatorsOn, IndicatorsOn::Right);
            break;
        case ButtonType::HazardLights:
            car->indicatorsOn = Toggle(car->indicatorsOn, IndicatorsOn::All);
            break;
        case ButtonType::GearUp:
            car->GearShiftUp();
            break;
        case ButtonType::GearDown:
            car->GearShiftDown();
            break;
        case ButtonType::PoliceAudio:
            car->PoliceSoundActive = !car->PoliceSoundActive;
            break;
        case ButtonType::Low:
        case ButtonType::Med:
        case ButtonType::High:
            ob::QualitySettings::SetQualityLevel(_buttonType == ButtonType::Low   ? QualityLow
                                                 : _buttonType == ButtonType::Med ? QualityMedium
                                                                                  : QualityHigh);
            break;
        case ButtonType::PoliceFlares:
            if (FlareManager* bar = car->GetGameObject()->GetComponentInChildren<FlareManager>(true)) {
                bar->ChangeState();
            }
            break;
        case ButtonType::DoorOpenBus:
            if (DoorBusSystem* doors = car->GetGameObject()->GetComponentInChildren<DoorBusSystem>(true)) {
                doors->DoorPressButton();
            }
            break;
        default:
            break;
        }
    }
    Check();
}

// Runs at start, on enabling and after a click. A switch changed on the car by other code
// therefore shows on the button at the next of these, not immediately.
void Tavik_UIDashboardButton::Check() {
    ob::Image* image = GetGameObject()->GetComponent<ob::Image>();
    Tavik_CarControllerV3* car = PlayerCar();
    if (image == nullptr || car == nullptr) {
        return;
    }
    auto show = [image](bool on) { image->SetColor(on ? SwitchOn : SwitchOff); };
    switch (_buttonType) {
    case ButtonType::ABS:
        show(car->ABS);
        break;
    case ButtonType::ESP:
        show(car->ESP);
        break;
    case ButtonType::TCS:
        show(car->TCS);
        break;
    case ButtonType::SH:
        show(car->steeringHelper);
        break;
    case ButtonType::Headlights:
        show(car->lowBeamHeadLightsOn || car->highBeamHeadLightsOn);
        break;
    default:
        break;
    }
}

// ---- gear lever ----

void Tavik_UIDashboardButton::GearSliderChanged(float value) {
    Tavik_CarControllerV3* car = PlayerCar();
    // Leaves before the position is recorded, so a lever moved without a car can still take effect
    // on a later report once there is one.
    if (car == nullptr) {
        return;
    }
    // Rounding up gives three positions: 0 stays 0, 0.3 becomes ceil(0.6) = 1, 0.5 is still 1, and
    // 0.6 becomes ceil(1.2) = 2.
    const int d = static_cast<int>(std::ceil(2.0f * value));
    // Dragging can report many values within one position; only a change of position reaches the
    // gearbox.
    if (d == gearDirection) {
        return;
    }
    gearDirection = d;
    car->semiAutomaticGear = true;
    if (d == 0) {
        car->ChangeGear(0);
        car->NGear = false;
    } else if (d == 1) {
        // Neutral is a flag beside the gear, so no gear change is requested here; the other two
        // positions clear it.
        car->NGear = true;
    } else {
        car->ChangeGear(-1);
        car->NGear = false;
    }
}

// ---- status box ----

void Tavik_UIDashboardButton::ShowResultScreen(const std::string& ru, const std::string& en) {
    ShowResultScreen(ru, en, DefaultVisibleDuration);
}

void Tavik_UIDashboardButton::ShowResultScreen(const std::string& ru, const std::string& en, float visibleDuration) {
    // The text is set before the clip is checked, so it changes even when there is no animation to
    // play.
    if (ob::Text* text = ScreenStatusText.Get()) {
        text->SetText(Russian() ? ru : en);
    }
    ob::Animation* status = ScreenStatus.Get();
    UnscaledTimeAnimationController* controller = AnimationControllerProvider::AnimationController();
    if (status == nullptr || controller == nullptr) {
        return;
    }
    // Stopping and rewinding makes a message that arrives during another one play from the
    // beginning.
    controller->Stop(status);
    if (ob::AnimationState* state = status->GetState(StatusClip)) {
        state->time = 0.0f;
    }
    // The clip itself accounts for 0.4 s, so a 3 s message holds for 2.6 s. Durations of 0.4 s or
    // less give no hold rather than a negative one.
    const float hold = std::max(visibleDuration - DefaultVisibleDuration, 0.0f);
    controller->Play(status, StatusClip, 1.0f, StatusHoldAt, hold);
}

Tavik_UIDashboardButton* Tavik_UIDashboardButton::FindStatusButton() {
    for (Tavik_UIDashboardButton* button : ob::FindObjectsOfType<Tavik_UIDashboardButton>(true)) {
        if (button->_buttonType == ButtonType::TakeScreen && button->ScreenStatus && button->ScreenStatusText) {
            return button;
        }
    }
    return nullptr;
}

// ---- screenshot ----

void Tavik_UIDashboardButton::TakeScreen() {
    // One picture at a time: a second one would take the hidden HUD for the player's own.
    if (capture.active) {
        return;
    }
    ob::DevicePlatform& device = ob::DevicePlatform::Current();
    if (device.HasGalleryWritePermission()) {
        StartRoutine(CaptureScreen());
        return;
    }
    // The answer may come after the button is gone, so the callback holds an object reference and
    // tests it instead of capturing this.
    ob::Ref<Tavik_UIDashboardButton> self(this);
    device.RequestGalleryWritePermission([self](bool granted) {
        Tavik_UIDashboardButton* button = self.Get();
        if (button == nullptr) {
            return;
        }
        if (!granted) {
            button->ShowResultScreen(PermissionTextRu, PermissionTextEn);
        } else if (!button->capture.active) {
            // The capture flag is tested again because another click may have started a picture
            // while the permission question was open.
            button->StartRoutine(button->CaptureScreen());
        }
    });
}

// Everything before the wait prepares the HUD and records how to undo it; everything after reads
// and saves the picture. Setting active first makes RestoreHud effective if the button is disabled
// during the wait.
ob::Routine Tavik_UIDashboardButton::CaptureScreen() {
    invisibleButton* hider = InvisibleButton.Get();
    capture.active = true;
    // Without a hiding button the HUD counts as shown.
    capture.hudShown = hider == nullptr || hider->hide;
    // Each group gets back the alpha it had, so a HUD the player hid stays as the player left it.
    capture.alphas.clear();
    for (const ob::Ref<ob::CanvasGroup>& group : canvasToDisable) {
        // A missing group still gets an entry, which keeps alphas[i] matched to canvasToDisable[i]
        // when RestoreHud walks both.
        capture.alphas.push_back(group ? group->alpha : 1.0f);
        if (group) {
            group->alpha = ScreenshotHiddenAlpha;
        }
    }
    for (const ob::Ref<ob::CanvasGroup>& group : canvasToEnableIgnore) {
        if (group) {
            // A group that ignores its parents would stay visible under a faded parent, so it has
            // to follow them during the picture.
            group->ignoreParentGroups = false;
        }
    }
    if (watermark) {
        watermark->SetActive(true);
    }
    // The hiding button is taken off the screen only if the HUD was already hidden; hiderHidden
    // tells RestoreHud to bring it back.
    capture.hiderHidden = hider != nullptr && !capture.hudShown;
    if (capture.hiderHidden) {
        hider->GetGameObject()->SetActive(false);
    }
    // The screen is read only once this frame has been drawn with the changes above; reading it
    // earlier could still catch the HUD.
    co_await ob::WaitEndOfFrame{};

    std::shared_ptr<ob::Texture2D> screen = ob::ScreenCapture::CaptureScreenshotAsTexture();
    std::vector<uint8_t> png;
    if (screen != nullptr) {
        // The picture is the screen's colour alone.
        std::vector<uint8_t>& pixels = screen->Pixels();
        // Pixels are four bytes with alpha last, so the loop touches bytes 3, 7, 11 and so on.
        // Setting them to 255 makes the PNG fully opaque.
        for (size_t i = 3; i < pixels.size(); i += 4) {
            pixels[i] = 255;
        }
        png = screen->EncodeToPNG();
        // Gives up this hold on the texture as soon as the PNG exists, before the save begins.
        screen.reset();
    }
    // Comes before the result is examined, so the HUD returns on failure as well as on success.
    RestoreHud();
    // Empty covers both a capture that returned no texture and an encoding that produced no bytes.
    if (png.empty()) {
        ob::Log::Error(LogCategory, "the screen could not be read for a screenshot");
        ShowResultScreen(SaveFailedTextRu, SaveFailedTextEn);
        co_return;
    }
    ob::Ref<Tavik_UIDashboardButton> self(this);
    ob::DevicePlatform::Current().SaveImageToGallery(
        std::move(png), Russian() ? AlbumRu : AlbumEn, ScreenshotFileName,
        [self](const ob::DevicePlatform::GallerySaveResult& result) {
            // The failure is logged before the button is looked up, so it is recorded even if the
            // button no longer exists.
            if (!result.saved) {
                ob::Log::Error(LogCategory, "the screenshot was not saved: {}", result.error);
            }
            if (Tavik_UIDashboardButton* button = self.Get()) {
                if (result.saved) {
                    button->ShowResultScreen(SavedTextRu, SavedTextEn);
                } else {
                    button->ShowResultScreen(SaveFailedTextRu, SaveFailedTextEn);
                }
            }
        });
}

void Tavik_UIDashboardButton::RestoreHud() {
    // Makes repeated calls harmless: whichever of CaptureScreen and OnDisable comes first does the
    // work, and the other finds nothing pending.
    if (!capture.active) {
        return;
    }
    capture.active = false;
    // Bounded by both lists, in case the group list changed length since the picture began.
    for (size_t i = 0; i < canvasToDisable.size() && i < capture.alphas.size(); ++i) {
        if (ob::CanvasGroup* group = canvasToDisable[i].Get()) {
            // A shown HUD goes to full alpha whatever was recorded; the recorded values count only
            // when it was hidden, so a group at 0 then returns to 0.
            group->alpha = capture.hudShown ? 1.0f : capture.alphas[i];
        }
    }
    for (const ob::Ref<ob::CanvasGroup>& group : canvasToEnableIgnore) {
        if (group) {
            group->ignoreParentGroups = true;
        }
    }
    if (capture.hiderHidden) {
        if (invisibleButton* hider = InvisibleButton.Get()) {
            hider->GetGameObject()->SetActive(true);
        }
    }
    // Switched off without regard to its earlier state, since it belongs to pictures alone.
    if (watermark) {
        watermark->SetActive(false);
    }
}
