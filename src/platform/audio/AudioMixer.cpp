/*
 * Computes the gain and pitch of a tree of mixer groups and lets callers override those values by
 * name. Each group holds its parent strongly and its mixer weakly, so the mixer owns the tree
 * without an ownership cycle. An exposed name maps to one value of one group; setting it stores an
 * override beside the authored value, and the effective getters read the result afresh by walking
 * up to the root. Nothing is cached, so a change to a parent reaches its children on their next
 * query.
 */
#include "platform/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>

namespace ob {

namespace {
constexpr float SilentDb = -80.0f;
constexpr float MaxDb = 20.0f;
constexpr float MinPitch = 0.01f;
constexpr float MaxPitch = 10.0f;

// NaN would pass through std::clamp, so a non-finite level becomes 0 dB, which is unity gain.
float ClampDb(float db) { return std::isfinite(db) ? std::clamp(db, SilentDb, MaxDb) : 0.0f; }
float ClampPitch(float p) { return std::isfinite(p) ? std::clamp(p, MinPitch, MaxPitch) : 1.0f; }
} // namespace

float Audio::DecibelsToGain(float decibels) {
    return decibels <= SilentDb ? 0.0f : std::pow(10.0f, ClampDb(decibels) / 20.0f);
}

// The threshold is the gain of -80 dB (20 * log10(0.0001)), and it also keeps zero and negative
// gains out of log10.
float Audio::GainToDecibels(float gain) { return gain <= 1e-4f ? SilentDb : ClampDb(20.0f * std::log10(gain)); }

AudioMixerGroup::AudioMixerGroup(std::string groupName, std::shared_ptr<AudioMixerGroup> parentGroup,
                                 std::weak_ptr<AudioMixer> owner)
    : name(std::move(groupName)), parent(std::move(parentGroup)), mixer(std::move(owner)) {}

float AudioMixerGroup::CurrentVolumeDb() const { return ClampDb(volumeOverride.value_or(volumeDb)); }

float AudioMixerGroup::CurrentPitch() const { return ClampPitch(pitchOverride.value_or(pitch)); }

float AudioMixerGroup::EffectiveGain() const {
    float gain = 1.0f;
    // The depth bound guards against a cycle made by hand through Parent(); AddGroup makes none.
    int depth = 0;
    // One group at -80 dB contributes 0 and so silences everything below it. The product itself is
    // not clamped: two nested groups at +20 dB give 10 * 10 = 100.
    for (const AudioMixerGroup* g = this; g != nullptr && depth < 64; g = g->parent.get(), ++depth) {
        gain *= Audio::DecibelsToGain(g->CurrentVolumeDb());
    }
    return gain;
}

float AudioMixerGroup::EffectivePitch() const {
    float p = 1.0f;
    int depth = 0;
    for (const AudioMixerGroup* g = this; g != nullptr && depth < 64; g = g->parent.get(), ++depth) {
        p *= g->CurrentPitch();
    }
    // Factors that are each in range can multiply out of it: 0.05 under 0.05 is 0.0025, raised
    // here to 0.01.
    return ClampPitch(p);
}

AudioMixer::AudioMixer(std::string mixerName) : name(std::move(mixerName)) {}

std::shared_ptr<AudioMixer> AudioMixer::Create(std::string name) {
    std::shared_ptr<AudioMixer> mixer(new AudioMixer(std::move(name)));
    // Master() returns groups.front(), so this group must exist before the mixer is handed out.
    mixer->groups.push_back(std::make_shared<AudioMixerGroup>("Master", nullptr, mixer));
    return mixer;
}

std::shared_ptr<AudioMixerGroup> AudioMixer::AddGroup(std::string groupName, std::shared_ptr<AudioMixerGroup> parent) {
    if (!parent || std::find(groups.begin(), groups.end(), parent) == groups.end()) {
        parent = Master();
    }
    auto group = std::make_shared<AudioMixerGroup>(std::move(groupName), std::move(parent), weak_from_this());
    groups.push_back(group);
    return group;
}

std::shared_ptr<AudioMixerGroup> AudioMixer::FindGroup(std::string_view groupName) const {
    for (const auto& g : groups) {
        if (g->Name() == groupName) {
            return g;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<AudioMixerGroup>> AudioMixer::FindMatchingGroups(std::string_view part) const {
    std::vector<std::shared_ptr<AudioMixerGroup>> found;
    for (const auto& g : groups) {
        if (g->Name().find(part) != std::string::npos) {
            found.push_back(g);
        }
    }
    return found;
}

bool AudioMixer::ExposeParameter(std::string parameterName, const std::shared_ptr<AudioMixerGroup>& group,
                                 AudioMixerParameter which) {
    if (!group || std::find(groups.begin(), groups.end(), group) == groups.end() || exposed.contains(parameterName)) {
        return false;
    }
    // Only the name has to be unique. Two names may drive the same value of a group; they then
    // share one override, and clearing either drops it for both.
    exposed.emplace(std::move(parameterName), Exposed{group, which});
    return true;
}

bool AudioMixer::SetFloat(std::string_view parameterName, float value) {
    auto it = exposed.find(parameterName);
    if (it == exposed.end()) {
        return false;
    }
    auto group = it->second.group.lock();
    if (!group) {
        return false;
    }
    if (it->second.which == AudioMixerParameter::Volume) {
        // Clamped when stored, so setting 30 makes GetFloat report 20.
        group->volumeOverride = ClampDb(value);
    } else {
        group->pitchOverride = ClampPitch(value);
    }
    return true;
}

bool AudioMixer::GetFloat(std::string_view parameterName, float& value) const {
    auto it = exposed.find(parameterName);
    if (it == exposed.end()) {
        return false;
    }
    auto group = it->second.group.lock();
    if (!group) {
        return false;
    }
    value = it->second.which == AudioMixerParameter::Volume ? group->CurrentVolumeDb() : group->CurrentPitch();
    return true;
}

bool AudioMixer::ClearFloat(std::string_view parameterName) {
    auto it = exposed.find(parameterName);
    if (it == exposed.end()) {
        return false;
    }
    if (auto group = it->second.group.lock()) {
        if (it->second.which == AudioMixerParameter::Volume) {
            group->volumeOverride.reset();
        } else {
            group->pitchOverride.reset();
        }
    }
    // True for a known name even when no override was set.
    return true;
}

} // namespace ob
