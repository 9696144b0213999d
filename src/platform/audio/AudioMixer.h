#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

class AudioMixer;

// What an exposed mixer parameter drives on its group.
enum class AudioMixerParameter : uint8_t {
    // Attenuation in dB (-80 is silence, at most +20).
    Volume,
    // Playback-rate factor of every source in the group and its child groups (0.01 .. 10).
    Pitch,
};

// A node of a mixer's tree: sources routed to it (AudioSource::outputAudioMixerGroup) are scaled by
// its volume and pitch and by those of every group above it.
class AudioMixerGroup {
public:
    AudioMixerGroup(std::string name, std::shared_ptr<AudioMixerGroup> parent, std::weak_ptr<AudioMixer> mixer);

    const std::string& Name() const { return name; }
    // Null for a mixer's master group.
    const std::shared_ptr<AudioMixerGroup>& Parent() const { return parent; }
    // Null once the mixer is gone.
    std::shared_ptr<AudioMixer> Mixer() const { return mixer.lock(); }

    // The authored values; an exposed parameter set with AudioMixer::SetFloat overrides them.
    float volumeDb = 0.0f;
    float pitch = 1.0f;

    // The value in force (override, else authored), clamped to its range.
    float CurrentVolumeDb() const;
    float CurrentPitch() const;
    // Linear gain of this group times that of every group above it.
    float EffectiveGain() const;
    // Pitch of this group times that of every group above it.
    float EffectivePitch() const;

private:
    friend class AudioMixer;
    std::string name;
    std::shared_ptr<AudioMixerGroup> parent;
    std::weak_ptr<AudioMixer> mixer;
    std::optional<float> volumeOverride;
    std::optional<float> pitchOverride;
};

// A mixer asset: a tree of groups under "Master" and parameters exposed by name, which game code
// sets at run time (SetFloat("MusicVolume", -10), SetFloat("pitch", 0.5)). Shared (std::shared_ptr).
class AudioMixer : public std::enable_shared_from_this<AudioMixer> {
public:
    static std::shared_ptr<AudioMixer> Create(std::string name);

    const std::string& Name() const { return name; }
    const std::shared_ptr<AudioMixerGroup>& Master() const { return groups.front(); }
    // A new group under `parent` (the master group when null or not of this mixer).
    std::shared_ptr<AudioMixerGroup> AddGroup(std::string groupName, std::shared_ptr<AudioMixerGroup> parent = nullptr);
    // The first group with this name, else null.
    std::shared_ptr<AudioMixerGroup> FindGroup(std::string_view groupName) const;
    // Groups whose name contains `part` (every group for an empty text), in creation order.
    std::vector<std::shared_ptr<AudioMixerGroup>> FindMatchingGroups(std::string_view part) const;

    // Exposes `which` of `group` under `parameterName`; false when the name is taken or the group
    // is not of this mixer.
    bool ExposeParameter(std::string parameterName, const std::shared_ptr<AudioMixerGroup>& group,
                         AudioMixerParameter which);
    // Sets an exposed parameter (dB for volumes); false for an unknown name.
    bool SetFloat(std::string_view parameterName, float value);
    // The value in force of an exposed parameter; false for an unknown name.
    bool GetFloat(std::string_view parameterName, float& value) const;
    // Drops the value set with SetFloat, so the group's authored value applies again.
    bool ClearFloat(std::string_view parameterName);

private:
    struct Exposed {
        std::weak_ptr<AudioMixerGroup> group;
        AudioMixerParameter which;
    };
    explicit AudioMixer(std::string name);
    std::string name;
    std::vector<std::shared_ptr<AudioMixerGroup>> groups;
    std::map<std::string, Exposed, std::less<>> exposed;
};

namespace Audio {
// Linear gain of a level in dB; -80 dB and below is silence.
float DecibelsToGain(float decibels);
// Level in dB of a linear gain; silence is -80 dB.
float GainToDecibels(float gain);
} // namespace Audio

} // namespace ob
