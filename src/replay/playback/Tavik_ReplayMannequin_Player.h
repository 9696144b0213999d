#pragma once

#include "platform/physics/PhysicsTypes.h"
#include "replay/playback/Tavik_ReplayMannequin_Track.h"
#include "replay/store/Tavik_ReplayMannequin.h"

#include <memory>
#include <vector>

namespace ob {
class Component;
}

// Drives one recorded dummy, occupant or ragdoll during a playback: its bodies frozen (kinematic,
// no collisions, no interpolation) and posed from the track. Players of one object chain by
// `previous`, the newest registered (Tavik_ReplayMannequin::IsPlaying); disposing the newest brings
// back the newest undisposed older one, and the last one hands the object back to physics in the
// replayed pose with the replayed velocities, whether or not the playback commits. Held by
// std::shared_ptr (a newer player keeps its predecessor alive). Main thread only.
class Tavik_ReplayMannequin::Player : public std::enable_shared_from_this<Tavik_ReplayMannequin::Player> {
public:
    // Registers itself for the track's object (taking the registered player as `previous`),
    // suspends an occupant's belts, saves each body's collision flag, interpolation and kinematic
    // flag (from `previous` for the bodies it tracks too) and freezes the bodies.
    explicit Player(std::shared_ptr<Tavik_ReplayMannequinTrack> track);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    std::shared_ptr<Tavik_ReplayMannequinTrack> track;     // what is played
    std::shared_ptr<Player> previous;                      // the player that drove the object before, or none
    std::vector<bool> collisions;                          // per body: collision detection before any playback
    std::vector<ob::RigidbodyInterpolation> interpolation; // per body: interpolation before any playback
    std::vector<bool> kinematic; // per body: kinematic before any playback (a body never recorded keeps it)
    float lastTime = 0.0f;       // recording time (s) applied last
    bool applied = false;        // Apply posed the object at least once
    bool disposed = false;

    // Shows the object at recording time `time`: hidden before its entry into the recording, its
    // dummy and seat flags set from the state, its bodies frozen again and posed. Only while this
    // player is the registered one and not disposed.
    void Apply(float time);
    // Once: hands the object back (see the class comment).
    void Dispose();
    // After Dispose when the playback hands over: an object shown keeps living, one that did not
    // exist at the committed time is destroyed as soon as no recording leases it.
    void Commit(float time);
    // The track's car, or null.
    ob::Component* OwnerVehicle() const;

private:
    void Freeze() const;
    // Sets Source and every recorded body to the track's pose at `time`.
    void PoseAt(float time) const;
};
