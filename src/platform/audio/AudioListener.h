#pragma once

#include "platform/core/Behaviour.h"

namespace ob {

// The ears of the scene, usually on the camera. One listener is heard: the one enabled last
// (without any, sound is heard from the world origin). Low-pass and high-pass filters on the
// listener's object act on every source (the game's underwater sound).
class AudioListener final : public Behaviour {
    OB_COMPONENT(AudioListener)

    AudioListener() = default;

    // Master volume of every source that does not ignore it, 0 .. 1.
    static inline float volume = 1.0f;
    // Pauses every source except those set to ignore listener pause (menus keep their sounds).
    static inline bool pause = false;
    // Back to full volume, not paused (start-up and tests; a new AudioSystem does it too).
    static void Reset() {
        volume = 1.0f;
        pause = false;
    }

    void OnEnable() override;
    void OnDisable() override;
};

} // namespace ob
