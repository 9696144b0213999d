// The menu's panels: the message box, opening and closing, and the panel transitions.
#include "menus/MenuInGame.h"

#include "core/GameState.h"
#include "core/UnscaledTimeAnimationController.h"
#include "environment/FreeCamManager.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/tuning/CarSettingsManager.h"

namespace {

constexpr const char* NoDriveRu = "Не выбран привод. Выберите один из приводов.";
constexpr const char* NoDriveEn = "The drive is not selected. Select one of the drives.";

} // namespace

// An empty reference is passed over, so the methods below can name panels a scene does not have
// without testing each one first.
void MenuInGame::SetShown(const ob::Ref<ob::GameObject>& object, bool shown) {
    if (object) {
        object->SetActive(shown);
    }
}

bool MenuInGame::Shown(const ob::Ref<ob::GameObject>& object) const { return object && object->ActiveSelf(); }

// Only the image's hit test changes; the object stays visible. OpenColor switches it off, and both
// CloseColor and FastClose switch it on again.
void MenuInGame::SetFastExitHitTest(bool on) {
    if (!fastExit) {
        return;
    }
    if (ob::Image* image = fastExit->GetComponent<ob::Image>()) {
        image->raycastTarget = on;
    }
}

void MenuInGame::SetTwoOpaque() {
    for (const ob::Ref<ob::CanvasGroup>& group : {one, two}) {
        if (group) {
            group->alpha = 1.0f;
        }
    }
}

// The message box is the SelectSpawnMenu object, which AlertSmall raises and FastClose hides.
bool MenuInGame::IsAlertShown() const { return Shown(SelectSpawnMenu); }

bool MenuInGame::FreeCameraOn() const { return freecam && freecam->Enable; }

void MenuInGame::Notice(const char* ru, const char* en) {
    if (settingsManager) {
        settingsManager->Message(ru, en);
    }
}

// A wait already running is stopped first. Otherwise the older routine would clear blockAnims
// partway through the newer transition, and the block would end too early.
void MenuInGame::StartAnimBlock() {
    if (blockCorutine) {
        StopRoutine(blockCorutine);
    }
    blockCorutine = StartRoutine(AnimBlock());
}

ob::Routine MenuInGame::AnimBlock() {
    blockAnims = true;
    // Real time is used so that the block also runs out while game time is stopped.
    co_await ob::WaitRealSeconds{AnimBlockSeconds};
    blockAnims = false;
    blockCorutine = {};
}

// The block starts before the animation is looked up, so it holds for its full time even when
// there is no clip to play.
void MenuInGame::PlayTransition(const char* clip, bool block, bool enable) {
    if (block) {
        StartAnimBlock();
    }
    ob::Animation* animation = Anims.Get();
    if (animation == nullptr) {
        return;
    }
    // FastClose leaves the animation component disabled, so a transition that can come first after
    // it has to ask for enabling.
    if (enable) {
        animation->SetEnabled(true);
    }
    if (UnscaledTimeAnimationController* player = AnimationControllerProvider::AnimationController()) {
        player->Play(animation, clip);
    }
}

void MenuInGame::AlertSmall(const std::string& TittleRu, const std::string& buttonNegativeRu,
                            const std::string& buttonPositiveRu, const std::string& TittleEn,
                            const std::string& buttonNegativeEn, const std::string& buttonPositiveEn,
                            std::function<void()> actionIfPositive, std::function<void()> actionIfNegative) {
    // FastClose returns at once under a block, so the flag is dropped before it and the new block
    // is raised only after it. The box is shown later still, because FastClose hides that same
    // object.
    blockAnims = false;
    FastClose();
    StartAnimBlock();
    SetShown(SelectSpawnMenu, true);
    const bool russian = GameState::Settings().Language == "RU";
    if (ButtonCheckpoint) {
        ButtonCheckpoint->SetText(russian ? buttonPositiveRu : buttonPositiveEn);
    }
    if (ButtonStartPoint) {
        ButtonStartPoint->SetText(russian ? buttonNegativeRu : buttonNegativeEn);
    }
    if (alertTittle) {
        alertTittle->SetText(russian ? TittleRu : TittleEn);
    }
    // The handlers reach the menu through a handle: an action may well unload the scene.
    ob::Ref<MenuInGame> self(this);
    auto bind = [&](ob::Button* button, std::function<void()> action) {
        if (button == nullptr) {
            return;
        }
        // The buttons are shared by all message boxes; without clearing, the handlers of an
        // earlier box would run as well. The closing handler is connected ahead of the action,
        // since closing afterwards would hide whatever the action had just opened.
        button->onClick.Clear();
        button->onClick.Connect([self] {
            if (self) {
                self->FastCloseWithoutCheck();
            }
        });
        if (action) {
            button->onClick.Connect(std::move(action));
        }
    };
    bind(Positive.Get(), std::move(actionIfPositive));
    bind(Negative.Get(), std::move(actionIfNegative));
}

// Only the animation block is bypassed here; the drive check inside FastClose still applies.
void MenuInGame::FastCloseWithoutCheck() {
    blockAnims = false;
    FastClose();
}

// Holds the car settings open while noRearAndNoFront is set. Each refused attempt shows the notice
// and raises HowmuchAttention; once the count reaches the limit, ResetRideWheel is called and the
// close goes through. With a limit of 2, the first two attempts are refused and the third
// succeeds. The callers zero the count after a close is allowed.
bool MenuInGame::DrivenAxleAllowsClose() {
    if (!ThisCarSettingsOpen || !noRearAndNoFront) {
        return true;
    }
    if (HowmuchAttention < DrivenAxleWarnings) {
        Notice(NoDriveRu, NoDriveEn);
        ++HowmuchAttention;
        return false;
    }
    if (settingsManager) {
        settingsManager->ResetRideWheel();
    }
    return true;
}

// Closes everything at once, without a closing clip. When the block or the drive check refuses, it
// returns before touching any panel or flag, so callers cannot assume the menu is closed
// afterwards.
void MenuInGame::FastClose() {
    if (blockAnims || !DrivenAxleAllowsClose()) {
        return;
    }
    if (ThisCarColorOpen) {
        // Cleared once raised: a later close must not run the paint save again and wipe the paint.
        ThisCarColorOpen = false;
        colorclosed().Emit();
    }
    HowmuchAttention = 0;
    if (ob::Animation* animation = Anims.Get()) {
        if (UnscaledTimeAnimationController* player = AnimationControllerProvider::AnimationController()) {
            player->Stop(animation);
        }
        // Rewinding and sampling put the panels back in the clip's starting pose, so a transition
        // cut off halfway does not leave them half moved. The component is disabled only after
        // that.
        animation->Rewind();
        animation->Sample();
        animation->SetEnabled(false);
    }
    // Done after the sampling, so that it overrides whatever alpha the clip left on the two
    // groups.
    SetTwoOpaque();
    for (const ob::Ref<ob::GameObject>* panel :
         {&MainSett, &AllSettCar, &SelectSpawnMenu, &fastExit, &ThisCarSettings, &ColorCarSetting, &ColorWindowPanel,
          &TrafficSettings, &WheelColorPanel, &TipMenu, &versionText}) {
        SetShown(*panel, false);
    }
    SetShown(MenuButton, true);
    SetFastExitHitTest(true);
    // The flag has to survive until here: the drive check above reads it, and it decides whether
    // there are car values to save.
    if (ThisCarSettingsOpen) {
        if (settingsManager) {
            settingsManager->SaveValues();
        }
        ThisCarSettingsOpen = false;
    }
    SpawnedColorOpen = false;
}

// Shows the main panel directly, with no clip, so it sets the opacity and scale itself instead of
// relying on what the last transition left behind.
void MenuInGame::OpenMain() {
    SetTwoOpaque();
    if (MainSett) {
        MainSett->GetTransform()->SetLocalScale(ob::Vector3(MainPanelScale));
    }
    SetShown(MainSett, true);
    SetShown(AllSettCar, false);
    SetShown(TipMenu, false);
    SetShown(fastExit, true);
    SetShown(versionText, true);
    SetShown(MenuButton, false);
    // The paint panels can be open on their own while the free camera is on, and this method does
    // not go through FastClose, so they are hidden here.
    if (FreeCameraOn() && (Shown(ColorWindowPanel) || Shown(ColorCarSetting) || Shown(WheelColorPanel))) {
        SetShown(ColorWindowPanel, false);
        SetShown(ColorCarSetting, false);
        SetShown(WheelColorPanel, false);
    }
}

void MenuInGame::OpenSettingAllCars() { PlayTransition(ClipOpenSettingsAll, true, true); }
void MenuInGame::CloseSettingAllCars() { PlayTransition(ClipCloseSettingsAll, true, false); }

// The panel is activated by hand before its clip starts, because FastClose deactivates it.
void MenuInGame::OpenTrafficSettings() {
    SetShown(TrafficSettings, true);
    PlayTransition(ClipOpenTraffic, true, true);
}

void MenuInGame::CloseTrafficSettings() { PlayTransition(ClipCloseTraffic, true, false); }

// Without a current car there is nothing to tune, so the request is ignored. The flag set here is
// what makes a later close check the driven axle and save the values.
void MenuInGame::OpenSettingThiscar() {
    if (!settingsManager || !settingsManager->nowCar) {
        return;
    }
    ThisCarSettingsOpen = true;
    PlayTransition(ClipOpenCarSetting, true, true);
}

// The animated counterpart of FastClose for this panel: it applies the same drive check and
// saving, then plays the closing clip instead of hiding the panel.
void MenuInGame::CloseSettingThiscar() {
    if (!DrivenAxleAllowsClose()) {
        return;
    }
    HowmuchAttention = 0;
    ThisCarSettingsOpen = false;
    if (settingsManager) {
        settingsManager->SaveValues();
    }
    PlayTransition(ClipCloseCarSetting, true, false);
}

void MenuInGame::OpenColor() {
    ThisCarColorOpen = true;
    SetFastExitHitTest(false);
    PlayTransition(ClipSettingsToColor, true, true);
}

void MenuInGame::CloseColor() {
    // Cleared before the signal goes out, so that a FastClose called later, or by a listener, does
    // not raise colorclosed a second time.
    ThisCarColorOpen = false;
    SetFastExitHitTest(true);
    colorclosed().Emit();
    PlayTransition(ClipColorToSettings, true, true);
}

void MenuInGame::CloseColorFast() {
    if (SpawnedColorOpen) {
        CloseColorSpawnedCar();
    } else {
        FastClose();
    }
}

// Swaps the panels directly instead of playing a clip. While SpawnedColorOpen is set, the wheel
// and window methods below do the same, and CloseColorFast closes only the paint panels.
void MenuInGame::OpenColorSpawnedCar() {
    SetShown(SettingObj, false);
    SetShown(WheelColorPanel, false);
    SetShown(ColorCarSetting, true);
    SpawnedColorOpen = true;
}

void MenuInGame::CloseColorSpawnedCar() {
    SetShown(ColorCarSetting, false);
    SetShown(ColorWindowPanel, false);
    SetShown(WheelColorPanel, false);
    SpawnedColorOpen = false;
}

void MenuInGame::FastClodeSpawnedWindowColor() {
    SetShown(ColorWindowPanel, false);
    SetShown(WheelColorPanel, false);
}

void MenuInGame::OpenWheelColor() {
    // The wheel paint manager comes with the wheel paint; without it there is no wheel to paint.
    if (!WheelColorPanel) {
        return;
    }
    if (SpawnedColorOpen) {
        SetShown(WheelColorPanel, true);
        SetShown(ColorCarSetting, false);
        return;
    }
    PlayTransition(ClipColorToWheel, false, true);
}

void MenuInGame::CloseWheelColor() {
    if (SpawnedColorOpen) {
        SetShown(WheelColorPanel, false);
        SetShown(ColorCarSetting, true);
        return;
    }
    PlayTransition(ClipWheelToColor, false, false);
}

void MenuInGame::OpenColorWindow() {
    if (SpawnedColorOpen) {
        SetShown(ColorWindowPanel, true);
        SetShown(ColorCarSetting, false);
        return;
    }
    PlayTransition(ClipColorToWindow, false, false);
}

void MenuInGame::CloseColorWindow() {
    if (SpawnedColorOpen) {
        SetShown(ColorWindowPanel, false);
        SetShown(ColorCarSetting, true);
        return;
    }
    PlayTransition(ClipWindowToColor, false, false);
}

// The block is tested here as well because FastClose would merely return under it, and the free
// camera would then start with the panels still open.
void MenuInGame::GoToCreateTraffic() {
    if (blockAnims || FreeCameraOn()) {
        return;
    }
    FastClose();
    if (freecam) {
        freecam->EnableFreeCam();
    }
}
