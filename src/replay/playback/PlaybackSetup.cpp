#include "replay/playback/PlaybackSetup.h"

#include "platform/core/ComponentRegistry.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/playback/TimeController.h"
#include "replay/store/Tavik_ReplayData.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"

void RegisterPlaybackComponents() {
    using ob::ComponentRegistry;
    if (ComponentRegistry::Find("Tavik_Recorder") == nullptr) {
        ComponentRegistry::Register<Tavik_Recorder>("Tavik_Recorder");
    }
    if (ComponentRegistry::Find(TimeControllerBase::TypeName) == nullptr) {
        ComponentRegistry::Register<TimeController>(std::string(TimeControllerBase::TypeName));
    }
    Tavik_ReplayHooks::ForgetVehicle() = [](Tavik_CarControllerV3& car) { Tavik_ReplayData::ForgetVehicle(&car); };
}
