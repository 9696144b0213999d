#include "replay/playback/Tavik_Recorder.h"

bool Tavik_Recorder::InterruptOnCollision(const ob::Collision& collision) {
    (void)collision;
    ++offeredCollisions;
    return false;
}
