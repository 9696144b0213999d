#pragma once

#include "platform/core/Component.h"
#include "platform/core/Routine.h"

#include <cstdint>

namespace ob {

class Collider;
class Collision;

// A component with an enabled switch and the per-frame hooks: the base of every game script.
// Order within one phase: ExecutionOrder(), then creation order. Start runs once, before the first
// FixedUpdate/Update/LateUpdate the behaviour receives, at the first phase boundary after it became
// active and enabled. Routines it starts are stopped when it is disabled or destroyed.
class Behaviour : public Component {
public:
    ~Behaviour() override;

    bool IsEnabled() const { return enabled; }
    void SetEnabled(bool value);
    bool IsEnabledSelf() const override { return enabled; }

    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnCollisionEnter(const Collision& collision) { (void)collision; }
    virtual void OnCollisionStay(const Collision& collision) { (void)collision; }
    virtual void OnCollisionExit(const Collision& collision) { (void)collision; }
    virtual void OnTriggerEnter(Collider& other) { (void)other; }
    virtual void OnTriggerStay(Collider& other) { (void)other; }
    virtual void OnTriggerExit(Collider& other) { (void)other; }
    virtual void OnApplicationPause(bool paused) { (void)paused; }
    virtual void OnApplicationFocus(bool focused) { (void)focused; }

    // Lower runs earlier within each phase; read when the behaviour is enabled.
    virtual int ExecutionOrder() const { return 0; }

    // Runs the routine at once up to its first wait, then from the engine's frame loop.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();

protected:
    Behaviour() = default;
    Behaviour(const Behaviour& other);

private:
    friend class Engine;
    bool enabled = true;
    bool started = false;
    // Place in the engine's lists; owned by the engine.
    enum class Listed : uint8_t { None, Incoming, Live } listed = Listed::None;
    uint32_t liveIndex = 0;
    uint64_t creationOrder = 0;
    int order = 0;
};

} // namespace ob
