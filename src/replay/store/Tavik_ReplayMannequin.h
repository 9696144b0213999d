#pragma once

#include "platform/core/Object.h"
#include "replay/store/Tavik_ReplayData.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ob {
class Component;
class GameObject;
} // namespace ob

// The track of one standing mannequin or seated occupant in a recording. The store owns the track
// list, its storage and its lease; what a sample holds is playback's, which installs a factory
// making its own derived tracks. Without a factory a track books its bodies and samples nothing.
class Tavik_ReplayMannequin {
public:
    // Playback defines these: the discrete state record, a pose record with its change-only list,
    // and the player that drives the object during a replay.
    struct State;
    struct Pose;
    class PoseTrack;
    class Player;

    // Within the track's own storage scope: finds the owner car and the rigid bodies below `source`
    // (inactive ones included) and books bodies × 64 + 192 bytes.
    Tavik_ReplayMannequin(ob::GameObject& source, Tavik_ReplayData& recording);
    virtual ~Tavik_ReplayMannequin() = default;
    Tavik_ReplayMannequin(const Tavik_ReplayMannequin&) = delete;
    Tavik_ReplayMannequin& operator=(const Tavik_ReplayMannequin&) = delete;

    Tavik_ReplayData::CaptureStorage Storage;
    // The root object.
    ob::Ref<ob::GameObject> Source;
    // The car of its seat, else the car among its parents, else null.
    ob::Ref<ob::Component> OwnerVehicle;
    // Stored state records, and stored pose records of root and bones.
    int32_t Samples = 0;
    int32_t BonePoses = 0;
    // Rigid bodies found below the source when the track was made.
    int32_t BodyCount = 0;

    // One sample at recording time `t`; the recording has this track's storage current.
    virtual void Capture(Tavik_ReplayData& recording, float t);

    // Whether `source` can be a mannequin track: a skinned renderer below it (inactive ones count),
    // and an occupant component (IReplayOccupant) on it or more than one rigid body below it.
    static bool Accepts(const ob::GameObject& source);
    // Whether the component's object or a parent (inactive ones included) holds an occupant component.
    static bool IsVehicleMannequin(const ob::Component* component);

    using Factory = std::function<std::shared_ptr<Tavik_ReplayMannequin>(ob::GameObject&, Tavik_ReplayData&)>;
    // Playback's maker of tracks; an empty factory goes back to plain tracks.
    static void SetFactory(Factory factory);
    static std::shared_ptr<Tavik_ReplayMannequin> Make(ob::GameObject& source, Tavik_ReplayData& recording);

    // The recordings that newly spawned mannequins join (the recorder's capture of all mannequins);
    // playback's StartCapture adds the recording here and then offers the scene's mannequins.
    static void BeginCapture(Tavik_ReplayData& recording);
    static void StopCapture(Tavik_ReplayData& recording);
    static bool IsCapturing(const Tavik_ReplayData& recording);
    static void ResetCaptures();

    // The enabled seated occupants, in the order they were enabled, wherever they sit: a car's
    // discovery offers those whose seat is in that car (IReplayOccupant::GetSeatCar). A seat joins
    // when it is enabled and leaves when it is disabled; dead entries are skipped.
    static void JoinSeats(ob::Component& occupant);
    static void LeaveSeats(const ob::Component& occupant);
    static std::vector<ob::Component*> SeatedOccupants();
    static void ResetSeats();

    // Whether a mannequin replay player drives `source` now: the registry `playing`, keyed by the
    // object's handle, which playback's players fill. Dead handles never count.
    static bool IsPlaying(const ob::GameObject* source);
    // The player registered for `source`, or null.
    static Player* PlayingPlayer(const ob::GameObject* source);
    // Registers `player` as the one driving `source`; null removes the entry.
    static void SetPlayingPlayer(const ob::GameObject& source, Player* player);
    // Load-time reset: no recording captures mannequins and no object is played.
    static void Reset();
    // An occupant or standing dummy was enabled: every car among its parents is told that what a
    // replay shows of it changed (the message RefreshVisualsMessage, which the car controller takes),
    // then every recording that captures mannequins offers it as a track (AddMannequin, not at start).
    static void NotifySpawn(ob::GameObject* source);
    static constexpr const char* RefreshVisualsMessage = "RefreshReplayVisuals";
};
