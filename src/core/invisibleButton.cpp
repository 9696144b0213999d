/*
 * Toggles between a shown and a hidden HUD, with one handler serving both directions. Start must
 * run first, since it records the resting position and looks up the optional components that each
 * press then adjusts. The hiding press saves the state of each object it touches in a list, and
 * the showing press replays that list and empties it.
 */
#include "core/invisibleButton.h"

#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Transform.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"

namespace {

void SetImageAlpha(ob::Image* image, float alpha) {
    if (image != nullptr) {
        ob::Color color = image->GetColor();
        color.a = alpha;
        image->SetColor(color);
    }
}

} // namespace

void invisibleButton::Start() {
    if (ob::Prefs::GetInt(OfferedKey, 0) != 1) {
        GetGameObject()->SetActive(false);
        return;
    }
    // This move has to come before startpos is read, because every showing press sends the button
    // back to startpos.
    if (ob::Prefs::GetInt(ScreenButtonKey, 0) != 1 && screenbutton) {
        GetTransform()->SetPosition(screenbutton->GetTransform()->GetPosition());
    }
    startpos = GetTransform()->GetPosition();
    img = GetGameObject()->GetComponent<ob::Image>();
    canvas = GetGameObject()->GetComponent<ob::Canvas>();
    canvasGroup = GetGameObject()->GetComponent<ob::CanvasGroup>();
    if (canvas) {
        canvas->overrideSorting = false;
    }
    if (canvasGroup) {
        canvasGroup->SetEnabled(false);
    }
}

void invisibleButton::OnClicked() {
    hide = !hide;
    // The flag is flipped first, so its new value is the opposite of this press's action: from the
    // initial true it becomes false, and the first press hides.
    const bool hiding = !hide;
    if (hiding) {
        if (buttonShow) {
            GetTransform()->SetPosition(buttonShow->GetTransform()->GetPosition());
        }
    } else {
        GetTransform()->SetPosition(startpos);
    }
    SetImageAlpha(img.Get(), hiding ? HiddenButtonAlpha : ShownButtonAlpha);
    for (const ob::Ref<ob::CanvasGroup>& group : canvasToDisable) {
        if (group) {
            // Showing writes a full 1 and not a remembered value, unlike the objects below, whose
            // own alpha is saved.
            group->alpha = hiding ? HiddenAlpha : 1.0f;
        }
    }
    if (hiding) {
        hidden.clear();
        for (const ob::Ref<ob::GameObject>& ref : objtodisable) {
            ob::GameObject* object = ref.Get();
            if (object == nullptr) {
                continue;
            }
            Hidden entry;
            entry.object = object;
            // An object with a fader of its own keeps it: the fader is silenced and given back,
            // never replaced or destroyed.
            if (ob::CanvasGroup* own = object->GetComponent<ob::CanvasGroup>()) {
                entry.own = own;
                entry.alpha = own->alpha;
                entry.interactable = own->interactable;
                entry.blocksRaycasts = own->blocksRaycasts;
                own->alpha = 0.0f;
                own->interactable = false;
                own->blocksRaycasts = false;
            } else {
                // An object without a fader gets a temporary one; storing it in entry.added tells
                // the showing press to remove it rather than restore it.
                ob::CanvasGroup* added = object->AddComponent<ob::CanvasGroup>();
                added->alpha = 0.0f;
                added->interactable = false;
                added->blocksRaycasts = false;
                entry.added = added;
            }
            hidden.push_back(entry);
        }
    } else {
        for (const Hidden& entry : hidden) {
            if (ob::CanvasGroup* added = entry.added.Get()) {
                // Removed at once, so that another hiding press finds no leftover fader at alpha 0
                // and saves that as the object's own state. Entries whose fader is already gone
                // are skipped.
                ob::DestroyImmediate(added);
            } else if (ob::CanvasGroup* own = entry.own.Get()) {
                own->alpha = entry.alpha;
                own->interactable = entry.interactable;
                own->blocksRaycasts = entry.blocksRaycasts;
            }
        }
        hidden.clear();
    }
    if (canvas) {
        canvas->overrideSorting = hiding;
    }
    if (canvasGroup) {
        canvasGroup->SetEnabled(hiding);
    }
}
