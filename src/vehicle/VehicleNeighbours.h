#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"

#include <functional>
#include <string>
#include <vector>

namespace ob {
class Collider;
class GameObject;
class Transform;
} // namespace ob

class Tavik_CarControllerV3;

// A signal that a component may hold: copying the component (instantiating a template) copies no
// subscribers, because they belong to the original's listeners.
template <typename... Args> struct ComponentSignal : ob::Signal<Args...> {
    ComponentSignal() = default;
    ComponentSignal(const ComponentSignal&) : ob::Signal<Args...>() {}
    ComponentSignal& operator=(const ComponentSignal&) { return *this; }
};

// ---- what the car needs of the traffic and AI drivers ----

// The waypoint and chase driver of a car. The driving logic comes with the traffic subsystem; this
// type carries what the car, its accessories and the scene manager read and the links it makes.
class Tavik_AICarController : public ob::Behaviour {
    OB_COMPONENT(Tavik_AICarController)
    Tavik_AICarController() = default;

    // Raised with the driver when it is enabled and when it is disabled.
    static ob::Signal<Tavik_AICarController&>& OnTavikAISpawned();
    static ob::Signal<Tavik_AICarController&>& OnTavikAIDestroyed();

    // Clears the car's exhaust flame.
    void Awake() override;
    // Takes the car over (externalController, carAi) and announces itself.
    void OnEnable() override;
    // Hands the car back and announces that.
    void OnDisable() override;

    ob::Ref<Tavik_CarControllerV3> carController;
    ob::Ref<ob::Transform> targetChase;
    bool Crashed = false;
};

// The traffic driver of a car.
class Bovak_CarController : public ob::Behaviour {
    OB_COMPONENT(Bovak_CarController)
    Bovak_CarController() = default;

    // Takes the car over (externalController, carAiTraffic).
    void Awake() override;

    ob::Ref<Tavik_CarControllerV3> carController;
    // 1 forward, -1 reverse: the car's automatic reverse engagement follows it.
    int direction = 1;
    bool crashed = false;
};

// ---- what the car needs of the environment and sandbox tools ----

// A trigger volume inside which cars are never reset automatically. A car becomes an occupant when
// one of its colliders enters the trigger and stops being one when the last leaves.
class NoResetZone : public ob::Behaviour {
    OB_COMPONENT(NoResetZone)
    NoResetZone() = default;

    // True when the car is an occupant of an active zone. Occupants whose collider is gone,
    // disabled or inactive, or whose car is gone or inactive, are dropped while it looks.
    static bool Contains(const Tavik_CarControllerV3& car);

    void OnEnable() override;
    void OnDisable() override;
    void OnTriggerEnter(ob::Collider& other) override;
    void OnTriggerExit(ob::Collider& other) override;

private:
    struct Occupant {
        ob::Ref<ob::Collider> collider;
        ob::Ref<Tavik_CarControllerV3> car;
    };
    void DropStale();
    std::vector<Occupant> occupants;
};

// A kill volume that sends what touches it back to a spawn point. What happens to the object is the
// sandbox tools' business; the wheel adapter only reports a wheel that touched one.
class RespawnCol : public ob::Behaviour {
    OB_COMPONENT(RespawnCol)
    RespawnCol() = default;

    // Handles an object that touched the volume; filled in by the sandbox tools.
    static std::function<void(RespawnCol& volume, ob::GameObject& object)>& Handler();
    void RespawnMethod(ob::GameObject& object);

    bool blockspawn = false;
};

// The free camera with the object spawner, a component on the scene manager's object. Its panels
// and controls come with the sandbox tools; the vehicle camera and the touch controls read these
// flags and switch it through the two calls.
class FreeCamManager : public ob::Behaviour {
    OB_COMPONENT(FreeCamManager)
    FreeCamManager() = default;

    // Sets Enable and raises OnFreeCamChanged; the sandbox tools add their panels to it.
    virtual void EnableFreeCam();
    virtual void DisableFreeCam();
    static ob::Signal<FreeCamManager&>& OnFreeCamChanged();

    // True while the free camera is on.
    bool Enable = false;
    // The driving touch controls may be shown.
    bool MobileButtons = true;
    // The vehicle camera's cycle slot written back when the free camera is entered.
    int IndexCameraWhenEnter = 0;
};

// ---- what the car needs of the painting ----

// The car's body paint data; spawned cars are painted apart from the player's.
class ColorData : public ob::Behaviour {
    OB_COMPONENT(ColorData)
    ColorData() = default;
    bool SpawnedCar = false;
};

// The car's window tint data.
class WindowsColorData : public ob::Behaviour {
    OB_COMPONENT(WindowsColorData)
    WindowsColorData() = default;
    bool SpawnedCar = false;
};

// The car's wheel paint data.
class WheelColorData : public ob::Behaviour {
    OB_COMPONENT(WheelColorData)
    WheelColorData() = default;
    // Registers the wheel-paint targets under `object` (a loose-wheel copy) so that it carries the
    // car's wheel paint; a missing object registers nothing. The painting fills it in.
    void RegisterWheel(ob::GameObject* object);
    std::vector<ob::Ref<ob::GameObject>> registeredWheels;
};

// ---- what the car needs of replay playback ----

// A slow-motion or stop-time button of the scene; the time controller of replay playback acts on
// a click.
class TimeControlButton : public ob::Behaviour {
    OB_COMPONENT(TimeControlButton)
    TimeControlButton() = default;
    enum class ButtonType { SlowMo = 0, StopTime = 1 };
    ButtonType type = ButtonType::SlowMo;
};

// Slow motion and stopped time; replay playback installs the click handler.
struct TimeController {
    static std::function<void(TimeControlButton&)>& ClickHandler();
    // Passes the click to the installed handler; nothing without one.
    static void HandleButtonClick(TimeControlButton& button);
};



// The replay layer sits above the cars, so it installs its hooks here.
struct Tavik_ReplayHooks {
    // A destroyed car leaves every live recording (Tavik_ReplayData::ForgetVehicle).
    static std::function<void(Tavik_CarControllerV3&)>& ForgetVehicle();
};
