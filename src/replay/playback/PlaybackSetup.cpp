#include "replay/playback/PlaybackSetup.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/playback/Tavik_Records.h"
#include "replay/playback/Tavik_ReplayLod.h"
#include "replay/playback/Tavik_ReplayMannequin_Track.h"
#include "replay/playback/Tavik_ReplaySkin.h"
#include "replay/playback/Tavik_ReplaySkidmarks.h"
#include "replay/playback/TimeController.h"
#include "replay/store/Tavik_ReplayData.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"

void RegisterPlaybackComponents() {
    using ob::ComponentRegistry;
    if (ComponentRegistry::Find("Tavik_Recorder") == nullptr) {
        ComponentRegistry::Register<Tavik_Recorder>("Tavik_Recorder");
    }
    if (!ob::Resources::Exists(Tavik_Records::ResourcePath)) {
        RegisterTavikRecords();
    }
    if (ComponentRegistry::Find(TimeControllerBase::TypeName) == nullptr) {
        ComponentRegistry::Register<TimeController>(std::string(TimeControllerBase::TypeName));
    }
    // Cars record their level-of-detail groups as playback's tracks.
    Tavik_ReplayData::LodTrack::SetFactory(
        [](ob::LODGroup& group, const std::vector<std::unique_ptr<Tavik_ReplayData::Visual>>& visuals) {
            return std::make_unique<Tavik_ReplayLod>(group, visuals);
        });
    // Dummies, occupants and ragdolls are recorded as playback's tracks, which its players replay.
    Tavik_ReplayMannequinTrack::InstallFactory();
    // Skinned renderers of cars record their bones as playback's rigs.
    Tavik_ReplayData::SkinTrack::SetFactory([](ob::SkinnedMeshRenderer& renderer, Tavik_ReplayData::Vehicle& vehicle) {
        return std::make_unique<Tavik_ReplaySkin>(renderer, vehicle);
    });
    // A new car track starts with the marks already behind the car.
    Tavik_ReplayData::Vehicle::SetInitialSkidmarkCapture(
        [](Tavik_ReplayData::Vehicle& track) { Tavik_ReplaySkidmarks::CaptureInitial(track); });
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
    // New looks reach running recordings at their next sample.
    Tavik_ReplayHooks::NotifyMaterialsChanged() = [](ob::Renderer* renderer,
                                                     const std::vector<std::shared_ptr<ob::Material>>& list) {
        Tavik_ReplayData::NotifyMaterialsChanged(renderer, list);
    };
    Tavik_ReplayHooks::NotifyMaterialChanged() = [](const std::shared_ptr<ob::Material>& material) {
        Tavik_ReplayData::NotifyMaterialChanged(material);
    };
    Tavik_ReplayHooks::DestroyResource() = [](ob::Object& object) {
        if (auto* gameObject = dynamic_cast<ob::GameObject*>(&object)) {
            Tavik_ReplayData::DestroyResource(ob::Ref<ob::GameObject>(gameObject));
            return;
        }
        ob::Destroy(&object);
    };
}
