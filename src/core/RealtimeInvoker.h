#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

#include <functional>

// Delayed calls measured in real time, so they run on while the game is paused or slowed. One
// instance lives across scene changes, created on first use; calls still pending run after a scene
// change too.
class RealtimeInvoker final : public ob::Behaviour {
    OB_COMPONENT(RealtimeInvoker)

    // Runs `action` once after `delay` seconds of real time; a delay of 0 or less runs it before this
    // returns.
    static void InvokeRealtime(std::function<void()> action, float delay);

    // A second invoker that wakes while one lives destroys its own object.
    void Awake() override;

private:
    ob::Routine Run(std::function<void()> action, float delay);
    static ob::Ref<RealtimeInvoker> _instance;
};
