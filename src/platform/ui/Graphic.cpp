/*
 * Keeps a drawable's vertex colour and its separate tint, and registers it with the object's
 * RectTransform while enabled. SetColor marks the vertices dirty; the CrossFade calls set up a
 * tint fade that Update advances each frame without marking the mesh dirty.
 */
#include "platform/ui/Graphic.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

namespace ob {

// A copy made during a fade starts settled at the tint of that moment; the fade is not carried
// over.
Graphic::Graphic(const Graphic& other)
    : Behaviour(other), raycastTarget(other.raycastTarget), color(other.color), tint(other.tint), tintFrom(other.tint),
      tintTo(other.tint) {}

Graphic::~Graphic() = default;

void Graphic::SetColor(Color value) {
    if (value == color) {
        return;
    }
    color = value;
    SetVerticesDirty();
}

RectTransform* Graphic::GetRectTransform() const { return RectTransform::Find(GetGameObject()); }

Canvas* Graphic::GetCanvas() const {
    RectTransform* rect = GetRectTransform();
    return rect != nullptr ? rect->GetCanvas() : nullptr;
}

void Graphic::SetLayoutDirty() const {
    // A label that nothing lays out (a speedometer's digits) changes every frame without a layout.
    if (RectTransform* rect = GetRectTransform(); rect != nullptr && rect->IsLayoutDriven()) {
        rect->MarkLayoutDirty();
    }
}

void Graphic::Awake() { RectTransform::Of(GetGameObject()); }

void Graphic::OnEnable() {
    RectTransform* rect = RectTransform::Of(GetGameObject());
    rect->graphic = this;
    SetAllDirty();
}

void Graphic::OnDisable() {
    // Another graphic on the object may have registered since; its entry must stay.
    if (RectTransform* rect = GetRectTransform(); rect != nullptr && rect->graphic == this) {
        rect->graphic = nullptr;
        rect->MarkLayoutDirty();
    }
}

void Graphic::OnTransformParentChanged() { SetAllDirty(); }

void Graphic::CrossFadeColor(Color target, float durationSeconds, bool ignoreTimeScale, bool useAlpha) {
    if (!useAlpha) {
        target.a = tint.a;
    }
    tintFrom = tint;
    tintTo = target;
    tintElapsed = 0.0f;
    tintDuration = durationSeconds;
    tintUnscaled = ignoreTimeScale;
    // An inactive graphic gets no Update, so the fade finishes at once.
    if (durationSeconds <= 0.0f || !IsActiveAndEnabled()) {
        tint = target;
        tintDuration = 0.0f;
    }
}

void Graphic::CrossFadeAlpha(float alpha, float durationSeconds, bool ignoreTimeScale) {
    // Keeps the colour a running fade is heading for: halfway from white to red, an alpha fade
    // still ends at red.
    Color target = tintDuration > 0.0f ? tintTo : tint;
    target.a = alpha;
    CrossFadeColor(target, durationSeconds, ignoreTimeScale, true);
}

void Graphic::Update() {
    if (tintDuration <= 0.0f) {
        return;
    }
    tintElapsed += tintUnscaled ? Time::UnscaledDeltaTime() : Time::DeltaTime();
    // With 0.05 of 0.2 seconds gone t is 0.25, so an alpha fading from 1 to 0 stands at 0.75.
    float t = Mathf::Clamp01(tintElapsed / tintDuration);
    tint = {Mathf::Lerp(tintFrom.r, tintTo.r, t), Mathf::Lerp(tintFrom.g, tintTo.g, t),
            Mathf::Lerp(tintFrom.b, tintTo.b, t), Mathf::Lerp(tintFrom.a, tintTo.a, t)};
    if (t >= 1.0f) {
        tintDuration = 0.0f;
    }
}

void Graphic::OnPopulateMesh(UIMesh& out, const UIRect& rect) {
    out.AddQuad(rect.Min(), rect.Max(), {0.0f, 1.0f}, {1.0f, 0.0f}, Color32::From(color));
}

} // namespace ob
