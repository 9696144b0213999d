/*
 * Reports a listener's enabling and disabling to the audio system, which disabling skips when Find
 * returns null.
 */
#include "platform/audio/AudioListener.h"

#include "platform/audio/AudioSystem.h"

namespace ob {

void AudioListener::OnEnable() { Audio::System().ListenerEnabled(*this); }

void AudioListener::OnDisable() {
    if (AudioSystem* system = AudioSystem::Find()) {
        system->ListenerDisabled(*this);
    }
}

} // namespace ob
