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
    // Debris and parts a recording still shows are only deactivated and destroyed on the last release.
    Tavik_ReplayHooks::IsRetained() = [](const ob::GameObject& object) {
        return Tavik_ReplayData::IsRetained(&object);
    };
    Tavik_ReplayHooks::DestroyWhenReleased() = [](ob::GameObject& object) {
        Tavik_ReplayData::DestroyWhenReleased(&object);
    };
    Tavik_ReplayHooks::CancelDeferredDestroy() = [](ob::GameObject& object) {
        Tavik_ReplayData::CancelDeferredDestroy(&object);
    };
}
