/*
 * Turns reverb presets into names and names back into presets through one shared table, and
 * reports a zone to the audio system when it is enabled or disabled.
 */
#include "platform/audio/AudioReverbZone.h"

#include "platform/audio/AudioSystem.h"

#include <array>
#include <cctype>

namespace ob {

namespace {
// The order has to match AudioReverbPreset, because both lookups treat the index as the enum
// value: index 9 is "Cave" and Cave is 9.
constexpr std::array<std::string_view, 27> PresetNames = {
    "Off",           "Generic",     "PaddedCell", "Room",    "Bathroom",  "Livingroom",      "Stoneroom",
    "Auditorium",    "Concerthall", "Cave",       "Arena",   "Hangar",    "CarpetedHallway", "Hallway",
    "StoneCorridor", "Alley",       "Forest",     "City",    "Mountains", "Quarry",          "Plain",
    "ParkingLot",    "SewerPipe",   "Underwater", "Drugged", "Dizzy",     "Psychotic",
};
} // namespace

std::string_view AudioReverbPresetName(AudioReverbPreset preset) {
    size_t index = static_cast<size_t>(preset);
    // A value cast from outside the enum, such as 27, gives an empty view.
    return index < PresetNames.size() ? PresetNames[index] : std::string_view();
}

std::optional<AudioReverbPreset> AudioReverbPresetFromName(std::string_view name) {
    for (size_t i = 0; i < PresetNames.size(); ++i) {
        std::string_view candidate = PresetNames[i];
        // Comparing sizes first keeps std::equal from reading past the end of a shorter name.
        if (candidate.size() == name.size() &&
            std::equal(candidate.begin(), candidate.end(), name.begin(), [](char a, char b) {
                // std::tolower is undefined for negative values, hence the casts.
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return static_cast<AudioReverbPreset>(i);
        }
    }
    return std::nullopt;
}

void AudioReverbZone::OnEnable() { Audio::System().ZoneEnabled(*this); }

void AudioReverbZone::OnDisable() {
    if (AudioSystem* system = AudioSystem::Find()) {
        system->ZoneDisabled(*this);
    }
}

} // namespace ob
