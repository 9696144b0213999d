#pragma once

#include "platform/core/Object.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace ob {
class ParticleSystem;
class Prefab;
class Renderer;
class Transform;
} // namespace ob

class Tavik_CarControllerV3;
class Tavik_CarDamage;

// The contact sparks of one played car track. Each recorded spark is shown by an instance of its
// effect template per pooled slot, started with the recorded random seeds and then simulated
// forward to the playback time, so a replay shows exactly the particles of the recorded crash, and
// every loop pass shows the same ones. Main thread only.
class Tavik_ReplayData::ContactSparkPlayer {
public:
    // One pooled slot: the effect instance that shows its sparks.
    class Slot {
    public:
        // The particle system on the instance's root.
        ob::Ref<ob::ParticleSystem> System;
        // Every particle system and every renderer of the instance, inactive ones included.
        std::vector<ob::Ref<ob::ParticleSystem>> Systems;
        std::vector<ob::Ref<ob::Renderer>> Renderers;
        // The template the instance was made from.
        std::shared_ptr<ob::Prefab> Prefab;
        // Recording time its particles are simulated to, seconds.
        float Time = 0.0f;
    };

    // Sparks of `track`, shown under `root` (the player's proxy root); `car` is the live car, on which
    // shown sparks are raised again for a capture that records it (may be null).
    ContactSparkPlayer(std::shared_ptr<Vehicle> track, Tavik_CarControllerV3* car, ob::Transform* root);
    ContactSparkPlayer(const ContactSparkPlayer&) = delete;
    ContactSparkPlayer& operator=(const ContactSparkPlayer&) = delete;

    // Starts every spark due by playback time `time` and simulates every slot forward to it. A jump
    // back (a rewind or the first call) or `restarted` (a wrapped loop) empties every slot first.
    // `active`: the replay is shown (else the slots' renderers are forced off).
    void Apply(float time, bool active, bool restarted);
    // Shows one recorded spark in its slot from its start, paused there.
    void Start(const Vehicle::ContactSpark& spark, float effectiveTime);

    const std::map<int32_t, Slot>& Slots() const { return slots; }
    int32_t Cursor() const { return cursor; }

private:
    void StopAndClear(Slot& slot);

    std::shared_ptr<Vehicle> track;
    ob::Ref<Tavik_CarControllerV3> car;
    ob::Ref<ob::Transform> root;
    // The car's damage, which raises a shown spark for a capture of the car.
    ob::Ref<Tavik_CarDamage> carDamage;
    // Slot number → slot, in slot order.
    std::map<int32_t, Slot> slots;
    // The next spark event of the track.
    int32_t cursor = 0;
    float lastTime = -1.0f;
};
