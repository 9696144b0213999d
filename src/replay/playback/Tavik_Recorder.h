#pragma once

#include "vehicle/Tavik_RecorderBase.h"

// The recorder of one car, a component on the scene manager's object. The scene manager adds one
// per car by the type name "Tavik_Recorder" and routes the dashboard's record, replay and stop
// commands to the recorder of the player's car. Capture and playback come with the replay player;
// until then the commands do nothing.
class Tavik_Recorder : public Tavik_RecorderBase {
    OB_COMPONENT(Tavik_Recorder)
    Tavik_Recorder() = default;

    void Record() override {}
    void Play() override {}
    void Stop() override {}
    // No replay of this recorder runs yet, so there is none to end: the contact is counted and the
    // car stays replay-driven (false).
    bool InterruptOnCollision(const ob::Collision& collision) override;

    // Contacts the cars of this recorder's replays offered it so far.
    int offeredCollisions = 0;
};
