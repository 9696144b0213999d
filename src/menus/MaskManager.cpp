/*
 * Gives canvases a MaskedObject and tells each one what to be clipped to. Start and DropdownOpened
 * differ only in the canvases they gather and the mask they choose; both end in Clip.
 */
#include "menus/MaskManager.h"

#include "menus/MaskedObject.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

namespace {

void Clip(ob::Canvas& canvas, ob::Canvas& root, ob::RectTransform& mask) {
    // One MaskedObject per canvas: Initialize overwrites its references, so a list opened later
    // swaps the mask set by Start for its own.
    MaskedObject* masked = canvas.GetGameObject()->GetComponent<MaskedObject>();
    if (masked == nullptr) {
        masked = canvas.GetGameObject()->AddComponent<MaskedObject>();
    }
    masked->Initialize(canvas, root, mask);
}

ob::Canvas* RootCanvasOf(ob::GameObject& object) {
    ob::RectTransform* rect = ob::RectTransform::Find(&object);
    return rect != nullptr ? rect->GetRootCanvas() : nullptr;
}

} // namespace

void MaskManager::Start() {
    ob::RectTransform* mask = MaskUi.Get();
    ob::Canvas* root = RootCanvasOf(*GetGameObject());
    if (mask == nullptr || root == nullptr) {
        return;
    }
    for (ob::Canvas* canvas : GetGameObject()->GetComponentsInChildren<ob::Canvas>(true)) {
        // The search also returns a canvas on this very object, which must stay unclipped.
        if (canvas->GetGameObject() != GetGameObject()) {
            Clip(*canvas, *root, *mask);
        }
    }
}

void MaskManager::DropdownOpened(ob::GameObject& dropdownList) {
    if (dropdownList.GetComponent<ob::Canvas>() == nullptr) {
        return;
    }
    ob::Canvas* root = RootCanvasOf(dropdownList);
    // Using the root canvas as its own mask makes the clip as large as that canvas.
    ob::RectTransform* rootRect = root != nullptr ? ob::RectTransform::Find(root->GetGameObject()) : nullptr;
    if (rootRect == nullptr) {
        return;
    }
    for (ob::Canvas* canvas : dropdownList.GetComponentsInChildren<ob::Canvas>(true)) {
        Clip(*canvas, *root, *rootRect);
    }
}
