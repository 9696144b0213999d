#include "replay/playback/Tavik_Recorder.h"

#include "platform/core/ComponentRegistry.h"

void RegisterPlaybackComponents() {
    if (ob::ComponentRegistry::Find("Tavik_Recorder") == nullptr) {
        ob::ComponentRegistry::Register<Tavik_Recorder>("Tavik_Recorder");
    }
}
