#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <vector>

namespace ob {
class Collision;
class Random;
class Rigidbody;
} // namespace ob

class Tavik_CarControllerV3;

// A glass pane of a car: a collider on the car body with no body of its own, whose shards wait
// as inactive bodies until a hard hit bursts it. The shards then fly off as debris of the car and
// the pane goes. Main thread only.
class TriangleCracker final : public ob::Behaviour {
    OB_COMPONENT(TriangleCracker)

    // Contact impulse (N·s) that a hit must exceed to burst the pane.
    static constexpr float BreakImpulse = 100.0f;
    // Force (N) each shard gets for one physics step against the direction of the hit's impulse.
    // Given at once as an impulse of 200 N·s it sent a shard of a few hundred grams off at
    // hundreds of metres a second, through the ground and out of the world.
    static constexpr float ShardPush = 200.0f;
    // Each component of a shard's torque (N·m), for one physics step, is drawn in
    // -ShardSpin..ShardSpin.
    static constexpr float ShardSpin = 20.0f;
    // Impulses this short (N·s) give no direction.
    static constexpr float NoDirectionLength = 1e-5f;

    // ---- authored ----
    std::vector<ob::Ref<ob::Rigidbody>> Parts; // the shards, inactive until the pane bursts

    // ---- running ----
    ob::Ref<Tavik_CarControllerV3> owner; // the car among the parents
    bool burst = false;                   // the pane has burst (a second contact of the step is late)

    // The shards' spin source; null uses the game's global generator.
    ob::Random* random = nullptr;

    void Awake() override;
    void OnCollisionEnter(const ob::Collision& collision) override;

    // Frees every shard as debris of the owner, pushed by -ShardPush along `impulse`'s direction and
    // spun at random (each for one physics step), then removes the pane.
    void Burst(const ob::Vector3& impulse);

private:
    // Gives each freed shard its angular impulse at the end of the frame: a body woken during the
    // contact callbacks joins the world, and claims its collider, only after them.
    static ob::Routine SpinShards(std::vector<ob::Ref<ob::Rigidbody>> shards, std::vector<ob::Vector3> spins);
    // Deactivates the pane and destroys it, or hands it to the replay store while a recording
    // still shows it.
    void RemovePane();
};
