#pragma once

#include "platform/core/Behaviour.h"

#include <optional>
#include <string_view>

namespace ob {

// The named environments of EFX's reverb presets (Off removes the reverb).
enum class AudioReverbPreset : uint8_t {
    Off,
    Generic,
    PaddedCell,
    Room,
    Bathroom,
    Livingroom,
    Stoneroom,
    Auditorium,
    Concerthall,
    Cave,
    Arena,
    Hangar,
    CarpetedHallway,
    Hallway,
    StoneCorridor,
    Alley,
    Forest,
    City,
    Mountains,
    Quarry,
    Plain,
    ParkingLot,
    SewerPipe,
    Underwater,
    Drugged,
    Dizzy,
    Psychotic,
};

// "Generic", "Underwater", ... as written above.
std::string_view AudioReverbPresetName(AudioReverbPreset preset);
// Case-insensitive; empty for an unknown name.
std::optional<AudioReverbPreset> AudioReverbPresetFromName(std::string_view name);

// A sphere of reverb around its object: full inside minDistance, fading out to nothing at
// maxDistance, as heard by the listener. Where zones overlap the strongest one is heard.
class AudioReverbZone final : public Behaviour {
    OB_COMPONENT(AudioReverbZone)

    AudioReverbZone() = default;

    // Metres.
    float minDistance = 10.0f;
    float maxDistance = 15.0f;
    AudioReverbPreset reverbPreset = AudioReverbPreset::Generic;

    void OnEnable() override;
    void OnDisable() override;
};

} // namespace ob
