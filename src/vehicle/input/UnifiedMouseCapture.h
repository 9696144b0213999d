#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/input/DevicePlatform.h"

#include <memory>
#include <vector>

// The bridge to the device's mouse-capture plug-in (Android 8 and later), which gives relative
// mouse motion and buttons for mouse look in Keyboard mode. One per process, on a persistent
// object; without a plug-in (other platforms, older Android, an error) every call does nothing and
// the state reads zero.
class UnifiedMouseCapture final : public ob::Behaviour {
    OB_COMPONENT(UnifiedMouseCapture)
    enum class MouseButtonLocation { Left = 0, Right = 1, Middle = 2 };

    UnifiedMouseCapture() = default;
    // The plug-in belongs to the first instance only.
    UnifiedMouseCapture(const UnifiedMouseCapture& other) : ob::Behaviour(other), cachedState(other.cachedState) {}
    ~UnifiedMouseCapture() override;

    // The instance, created on a new object "UnifiedMouseCapture" when there is none.
    static UnifiedMouseCapture* Instance();

    void EnableMouseCapture();
    void DisableMouseCapture();
    // The last state's relative movement (x, y); zero without one.
    ob::Vector2 GetMouseDelta() const;
    // The last state's button, held when 1; false without one.
    bool GetMouseButton(MouseButtonLocation location) const;
    bool HasPlugin() const { return nativeInputCapture != nullptr; }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    std::unique_ptr<ob::MouseCapturePlugin> nativeInputCapture;
    std::vector<float> cachedState;

    // The first API level whose pointer capture the plug-in uses.
    static constexpr int MinimumApiLevel = 26;
};
