#pragma once

#include "platform/core/Behaviour.h"

namespace ob {

// The filters act on the AudioSource of their object, or on every source when they sit on the
// AudioListener's object. On an OpenAL device they are EFX filters and effects; disabled ones do
// nothing.

// Removes highs above the cutoff.
class AudioLowPassFilter final : public Behaviour {
    OB_COMPONENT(AudioLowPassFilter)

    AudioLowPassFilter() = default;

    // Hz, 10 .. 22000.
    float cutoffFrequency = 5000.0f;
    // Kept for content; EFX filters have no resonance.
    float lowpassResonanceQ = 1.0f;
};

// Removes lows below the cutoff.
class AudioHighPassFilter final : public Behaviour {
    OB_COMPONENT(AudioHighPassFilter)

    AudioHighPassFilter() = default;

    // Hz, 10 .. 22000.
    float cutoffFrequency = 5000.0f;
    // Kept for content; EFX filters have no resonance.
    float highpassResonanceQ = 1.0f;
};

// Overdrives the sound (damaged engines, a blown speaker).
class AudioDistortionFilter final : public Behaviour {
    OB_COMPONENT(AudioDistortionFilter)

    AudioDistortionFilter() = default;

    // 0 (clean) .. 1.
    float distortionLevel = 0.5f;
};

} // namespace ob
