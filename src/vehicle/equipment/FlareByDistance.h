#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/FloatTween.h"
#include "platform/core/Object.h"

namespace ob {
class LensFlare;
}

// One lamp of a police light bar: a lens flare whose glare falls off with the distance from the main
// camera and vanishes when something stands between the camera and the lamp. The bar (FlareManager)
// fades it up and down in its chase.
class FlareByDistance final : public ob::Behaviour {
    OB_COMPONENT(FlareByDistance)

    // The fade time of AnimateFlare, seconds.
    static constexpr float duration = 0.15f;
    // Lamps further than this from the camera (m), or at or behind its plane, show no glare.
    static constexpr float MaxDistance = 100.0f;
    static constexpr float MinDepth = 0.01f;

    FlareByDistance() = default;

    // Authored.
    float strength = 10.0f; // brightness at 1 m straight ahead
    float delay = 0.0f;     // template value; nothing reads it

    // Running.
    ob::Ref<ob::LensFlare> lens;      // the lens flare of this object, taken at start
    float MaxFlash = 0.0f;            // this frame's visible brightness (strength / depth, or 0)
    ob::FloatTween transitionTweener; // the running brightness fade
    float targetFlash = 0.0f;         // brightness being faded to
    float lastValue = 0.0f;           // brightness the last fade aimed at
    bool firstEnable = false;         // set the first time the lamp is enabled

    // Fades the lens to min(MaxFlash, target) over `duration` with a quadratic ease.
    void AnimateFlare(float targetBrightness);
    // Recomputes MaxFlash from the main camera (see the .cpp); Update calls it every frame.
    void RefreshVisibility();

    void Start() override;
    void OnEnable() override;
    void Update() override;
};
