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
};
