// The version-status button of a menu built by code, with icons drawn by code.
#include "services/VersionCheck.h"

#include "platform/core/AnimationClip.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Transform.h"
#include "platform/physics/Animator.h"
#include "platform/render/Texture2D.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Sprite.h"
#include "platform/ui/Text.h"

#include <algorithm>
#include <cmath>

namespace {

// Also sets the softness of the edges: with 48 pixels the radius is 24, and Disc fades coverage
// over one of those pixels.
constexpr int IconPixels = 48;
constexpr float IconSize = 56.0f;     // canvas units
constexpr float StatusWidth = 520.0f; // canvas units of the status text
constexpr float OpenSeconds = 0.3f;   // the details pop

// A disc of `color`; a ring (inner radius as a fraction) when `ring` is above 0.
std::shared_ptr<const ob::Sprite> Disc(const char* name, ob::Color color, float ring = 0.0f) {
    auto texture = std::make_shared<ob::Texture2D>(IconPixels, IconPixels);
    const float radius = IconPixels * 0.5f;
    for (int y = 0; y < IconPixels; ++y) {
        for (int x = 0; x < IconPixels; ++x) {
            // Distance of the pixel's centre from the disc's centre, 1 at the rim. Pixel (0, 24)
            // lies 23.5 across and 0.5 up, so d is about 0.979, coverage (1 - 0.979) * 24 is about
            // 0.49 and alpha becomes 126. The corner pixel (0, 0) has d of about 1.38 and clamps
            // to 0.
            const float d = std::hypot(x + 0.5f - radius, y + 0.5f - radius) / radius;
            // A one-pixel soft edge outside and, for a ring, inside.
            float coverage = std::clamp((1.0f - d) * radius, 0.0f, 1.0f);
            if (ring > 0.0f) {
                // The smaller of the two coverages wins, which cuts the hole. With ring 0.6 the
                // inside is clear up to 14.4 pixels from the centre and solid from 15.4.
                coverage = std::min(coverage, std::clamp((d - ring) * radius, 0.0f, 1.0f));
            }
            // Colour parts must lie in 0 to 1 for the casts to fit a byte. Alpha comes from
            // coverage alone, so the alpha of `color` has no effect.
            texture->SetPixel(x, y, static_cast<uint8_t>(color.r * 255.0f), static_cast<uint8_t>(color.g * 255.0f),
                              static_cast<uint8_t>(color.b * 255.0f), static_cast<uint8_t>(coverage * 255.0f));
        }
    }
    texture->Apply();
    std::shared_ptr<ob::Sprite> sprite = ob::Sprite::Create(texture);
    sprite->name = name;
    return sprite;
}

} // namespace

VersionCheck* VersionCheck::BuildStatus(ob::Transform& parent) {
    ob::RectTransform* root = ob::DefaultControls::CreateUIObject("VersionStatus", &parent);
    root->SetAnchors({1.0f, 0.0f}, {1.0f, 0.0f});
    root->SetPivot({1.0f, 0.0f});
    // The width is 520 for the text, 16 for the gap and 56 for the icon, 592 in all; the text is
    // pinned to the left end and the button to the right. The block sits 24 units in from the
    // parent's lower right corner.
    root->SetSizeDelta({StatusWidth + IconSize + 16.0f, IconSize});
    root->SetAnchoredPosition({-24.0f, 24.0f});

    ob::Button* button = ob::DefaultControls::CreateButton(root->GetTransform(), "", "UpdatesBtn");
    ob::RectTransform* buttonRect = ob::RectTransform::Find(button->GetGameObject());
    buttonRect->SetAnchors({1.0f, 0.5f}, {1.0f, 0.5f});
    buttonRect->SetPivot({1.0f, 0.5f});
    buttonRect->SetSizeDelta({IconSize, IconSize});
    buttonRect->SetAnchoredPosition({0.0f, 0.0f});
    ob::Image* icon = button->GetGameObject()->GetComponent<ob::Image>();
    icon->SetColor(ob::Color::White());

    ob::Text* text = ob::DefaultControls::CreateText(root->GetTransform(), "", 22, "VersionText");
    text->SetAlignment(ob::TextAnchor::MiddleRight);
    text->SetColor(ob::Color::White());
    ob::RectTransform* textRect = text->GetRectTransform();
    textRect->SetAnchors({0.0f, 0.0f}, {0.0f, 1.0f});
    textRect->SetPivot({0.0f, 0.5f});
    // The anchors span the parent's full height, so a height delta of 0 makes the text as tall as
    // the root.
    textRect->SetSizeDelta({StatusWidth, 0.0f});
    textRect->SetAnchoredPosition({0.0f, 0.0f});
    // "Open" draws the eye to the text: a short swell and back.
    auto open = std::make_shared<ob::AnimationClip>("Open");
    // Scale keys are 1 at 0 s, 1.15 at 0.15 s and 1 at 0.3 s. Ending where it began lets the clip
    // be replayed without the text growing.
    const ob::AnimationCurve swell({{0.0f, 1.0f}, {OpenSeconds * 0.5f, 1.15f}, {OpenSeconds, 1.0f}});
    open->SetCurve("", "localScale.x", swell);
    open->SetCurve("", "localScale.y", swell);
    // The state name must stay "Open", because SeeVersionDetails plays it by that name on this
    // same object.
    text->GetGameObject()->AddComponent<ob::Animator>()->AddState("Open", open);

    // Asleep until its parts are set, so that its first status already shows.
    root->GetGameObject()->SetActive(false);
    VersionCheck* check = root->GetGameObject()->AddComponent<VersionCheck>();
    check->UpdatesBtn = button;
    check->versionDisplay = text;
    check->Good = Disc("Good", {0.30f, 0.78f, 0.35f, 1.0f});
    check->Bad = Disc("Bad", {0.86f, 0.26f, 0.22f, 1.0f});
    check->TestSprite = Disc("TestSprite", {0.95f, 0.70f, 0.18f, 1.0f});
    check->ConnectingSprite = Disc("ConnectingSprite", {0.75f, 0.75f, 0.75f, 1.0f}, 0.6f);
    // The handler keeps a Ref and tests it, so a click after the VersionCheck is gone does
    // nothing; a raw pointer would dangle.
    ob::Ref<VersionCheck> self(check);
    button->onClick.Connect([self] {
        if (self) {
            self->SeeVersionDetails();
        }
    });
    // Needs the widgets and sprites assigned above. It fills in the connecting text and icon
    // before activation lets OnEnable start the first check.
    check->UpdateConnectionStatus();
    root->GetGameObject()->SetActive(true);
    return check;
}

VersionCheck* VersionCheck::AddToMenu(ob::Scene& scene) {
    for (ob::GameObject* root : scene.GetRootGameObjects()) {
        if (root->GetName() != "Canvas" || root->GetComponent<ob::Canvas>() == nullptr) {
            continue;
        }
        ob::Transform* canvas = root->GetTransform();
        // Taken before BuildStatus adds its own child. With five children the cover has index 4;
        // the status arrives at index 5 and is moved to 4, which pushes the cover back to the end.
        // An empty canvas gives -1 and the status stays where it was added.
        const int cover = canvas->ChildCount() - 1;
        VersionCheck* check = BuildStatus(*canvas);
        if (cover >= 0) {
            check->GetTransform()->SetSiblingIndex(cover);
        }
        // Only the first matching canvas receives a status.
        return check;
    }
    return nullptr;
}
