#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace ob {
class GameObject;
class Material;
class Object;
class Renderer;
} // namespace ob

class Tavik_CarControllerV3;

// The replay layer sits above the cars and their damage, so it installs its hooks here (replay
// playback does, when it registers its components). Every hook is empty until then, and callers
// go through the helpers below, which keep the plain behaviour while none is installed.
struct Tavik_ReplayHooks {
    // A destroyed car leaves every live recording (Tavik_ReplayData::ForgetVehicle). The car calls
    // it from OnDestroy while its scene is loaded; nothing happens while none is installed.
    static std::function<void(Tavik_CarControllerV3&)>& ForgetVehicle();
    // Whether some live recording still shows the object (Tavik_ReplayData::IsRetained).
    static std::function<bool(const ob::GameObject&)>& IsRetained();
    // Queues a retained, deactivated object for destruction when its last lease ends
    // (Tavik_ReplayData::DestroyWhenReleased).
    static std::function<void(ob::GameObject&)>& DestroyWhenReleased();
    // Takes an object that came back to life out of that queue (Tavik_ReplayData::CancelDeferredDestroy).
    static std::function<void(ob::GameObject&)>& CancelDeferredDestroy();

    // A renderer was given a new material array (Tavik_ReplayData::NotifyMaterialsChanged): running
    // recordings copy the new look at their next sample.
    static std::function<void(ob::Renderer*, const std::vector<std::shared_ptr<ob::Material>>&)>&
    NotifyMaterialsChanged();
    // One material's properties changed (Tavik_ReplayData::NotifyMaterialChanged).
    static std::function<void(const std::shared_ptr<ob::Material>&)>& NotifyMaterialChanged();
    // Frees an object or component a recording may still refer to (Tavik_ReplayData::DestroyResource).
    static std::function<void(ob::Object&)>& DestroyResource();

    // Tell the store, when one is installed; nothing otherwise.
    static void MaterialsChanged(ob::Renderer* renderer, const std::vector<std::shared_ptr<ob::Material>>& list);
    static void MaterialChanged(const std::shared_ptr<ob::Material>& material);
    // Through the store's hook, else the engine's deferred destroy.
    static void Destroy(ob::Object& object);

    // The hook's answer; false while none is installed (nothing is retained then).
    static bool Retained(const ob::GameObject& object);
    // Hands a retained object to the store; false (nothing done) while no hook is installed.
    static bool DeferDestroy(ob::GameObject& object);
    // Cancels a queued destruction; nothing while no hook is installed.
    static void CancelDeferred(ob::GameObject& object);
};
