#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"

#include <string>

// Remembers the current and the previous scene name across scene changes. One persistent instance;
// a later copy destroys itself. It must exist before the first gameplay scene loads (the boot scene
// carries it).
class SceneTracker final : public ob::Behaviour {
    OB_COMPONENT(SceneTracker)

    // The live tracker; null before the first wakes.
    static SceneTracker* Instance() { return instance.Get(); }

    const std::string& CurrentSceneName() const { return currentSceneName; }
    void SetCurrentSceneName(std::string name) { currentSceneName = std::move(name); }
    const std::string& PreviousSceneName() const { return previousSceneName; }
    void SetPreviousSceneName(std::string name) { previousSceneName = std::move(name); }

    // The same scene was loaded twice in a row (a map restart): the previous name is not empty and
    // equals the current one.
    bool IsSceneReloaded() const;

    void Awake() override;
    void OnDestroy() override;

private:
    static ob::Ref<SceneTracker> instance;
    std::string currentSceneName;
    std::string previousSceneName;
    ob::SignalConnection sceneLoaded;
};
