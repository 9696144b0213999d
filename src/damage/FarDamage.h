#pragma once

#include "damage/Tavik_DetachablePart.h"

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <cstdint>

namespace ob {
class Collision;
class Rigidbody;
class Transform;
} // namespace ob

class Tavik_CarControllerV3;

// A small part on a configurable joint (a mirror): locked to the car once physics has settled it,
// its own hits wear its strength down; at loosePoint the joint's authored freedoms come back and the
// part folds, at detachPoint it breaks off as debris of the car. Main thread only.
class FarDamage final : public ob::Behaviour {
    OB_COMPONENT(FarDamage)

    // The joint and its six motions as authored, kept while the joint is locked.
    using DetachableJoint = Tavik_DetachablePart::DetachableJoint;

    // Contact points this far from the part's origin (m, in the part's space) or farther do no harm.
    static constexpr float DamageReach = 2.0f;
    // Strength lost per metre of closeness inside DamageReach by a head-on hit.
    static constexpr float DamagePerMetre = 10.0f;
    // Velocities this short (m/s) give no direction.
    static constexpr float NoDirectionLength = 1e-5f;

    // ---- authored ----
    ob::Ref<ob::Transform> COM;            // optional centre-of-mass marker
    bool lockAtStart = true;               // lock the joint after the first physics step
    float strength = 100.0f;               // remaining strength, 0..100; hits only lower it
    bool isBreakable = true;               // the part may work loose
    bool isDetachable = true;              // the part may come off
    int32_t loosePoint = 35;               // strength at or below which the part works loose
    int32_t detachPoint = 0;               // strength at or below which the part comes off
    ob::Vector3 addTorqueAfterLoose{0.0f}; // N·m per m/s of forward speed, part space, once loose

    // ---- running ----
    ob::Ref<ob::Rigidbody> rigid;         // the part's body
    ob::Ref<Tavik_CarControllerV3> owner; // the car among the parents
    bool broken = false;                  // the part has come off
    DetachableJoint detachableJoint;      // the joint and its authored motions

    void Start() override;
    void FixedUpdate() override;
    void OnCollisionEnter(const ob::Collision& collision) override;

    // Wears the part down by a hit on it, then loosens or breaks it off by its strength.
    void Damage(const ob::Collision& collision);

private:
    // Records the joint's motions after the next physics step and locks all six.
    ob::Routine LockJoint();
    void BreakOff();
};
