#include "replay/playback/Tavik_Recorder.h"

#include "platform/core/ComponentRegistry.h"

bool Tavik_Recorder::InterruptOnCollision(const ob::Collision& collision) {
    (void)collision;
    ++offeredCollisions;
    return false;
}

void RegisterPlaybackComponents() {
    if (ob::ComponentRegistry::Find("Tavik_Recorder") == nullptr) {
        ob::ComponentRegistry::Register<Tavik_Recorder>("Tavik_Recorder");
    }
}
