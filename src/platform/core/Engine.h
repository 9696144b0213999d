#pragma once

#include "platform/core/Signal.h"
#include "platform/core/Time.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ob {

class Behaviour;
class Component;
class GameObject;
class Object;
class RoutineScheduler;
class SceneManager;

struct EngineOptions {
    // No window and no audio device.
    bool headless = true;
    // Persistent data folder; when set, the stored settings open there.
    std::filesystem::path dataDir;
    std::filesystem::path cacheDir;
};

// A service of the engine layer (physics, input, rendering, audio, networking) hooked into the
// frame loop. Modules run in the order they were added; a module added from inside a hook joins the
// loop at once.
class EngineModule {
public:
    virtual ~EngineModule() = default;
    // Start of the frame, before any script: input polling.
    virtual void OnFrameStart() {}
    // Each fixed step, before the scripts' FixedUpdate.
    virtual void OnBeforeFixedUpdate() {}
    // Each fixed step, after FixedUpdate: the simulation step and its contact callbacks.
    virtual void OnFixedStep(float deltaSeconds) { (void)deltaSeconds; }
    // Once a frame after its fixed steps (also when there were none), before Update: render
    // interpolation.
    virtual void OnAfterFixedSteps() {}
    // After LateUpdate, before the end-of-frame work.
    virtual void OnAfterLateUpdate() {}
    // After the end-of-frame work: drawing.
    virtual void OnRender() {}
    // An object is about to be freed (after its OnDestroy).
    virtual void OnObjectDestroyed(Object& object) { (void)object; }
    // The engine shuts down; scenes still exist.
    virtual void OnShutdown() {}
};

// The frame loop and the owner of every scene object. One engine runs at a time; tests make their
// own and drive it with Tick(dt). One Tick: modules' frame start → main-thread dispatcher → fixed
// steps (FixedUpdate, modules' step, fixed-step routines) → modules' after-fixed-steps → Update →
// frame and time routines → LateUpdate → end of frame (end-of-frame routines, deferred destruction,
// scene loading) → render.
class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Instance();
    static bool HasInstance();

    // Runs one frame that took `realDeltaSeconds` of real time.
    void Tick(double realDeltaSeconds);

    const EngineOptions& Options() const { return options; }
    Clock& GetClock() { return clock; }
    const Clock& GetClock() const { return clock; }
    SceneManager& Scenes() { return *scenes; }
    RoutineScheduler& Routines() { return *routines; }

    // Modules run in insertion order; the engine owns them.
    template <typename M> M* AddModule(std::unique_ptr<M> module) {
        M* raw = module.get();
        modules.push_back(std::move(module));
        return raw;
    }
    template <typename M> M* GetModule() const {
        for (const auto& m : modules) {
            if (auto* found = dynamic_cast<M*>(m.get())) {
                return found;
            }
        }
        return nullptr;
    }

    void RequestQuit() { quitRequested = true; }
    bool QuitRequested() const { return quitRequested; }
    // The application is quitting: raised once, as the engine shuts down, before any module stops
    // or any scene object goes, so that handlers can still release what they own.
    Signal<> quitting;
    // Sends OnApplicationPause / OnApplicationFocus to every active behaviour.
    void SetApplicationPaused(bool paused);
    void SetApplicationFocused(bool focused);

    // Behaviours currently receiving updates (after their Start).
    size_t LiveBehaviourCount() const;

    // Called by the object model; not for game code.
    void BehaviourEnabled(Behaviour& behaviour);
    void BehaviourDisabled(Behaviour& behaviour);
    void ScheduleDestroy(Object& object, float delaySeconds);
    void CancelScheduledDestroy(const Object& object);
    void NotifyObjectDestroyed(Object& object);

private:
    void FlushIncoming();
    template <typename Call> void RunPhase(Call call);
    void CompactLive();
    void RunDeferredDestruction();
    void FixedStep();

    struct DelayedDestroy;

    EngineOptions options;
    Clock clock;
    std::unique_ptr<SceneManager> scenes;
    std::unique_ptr<RoutineScheduler> routines;
    std::vector<std::unique_ptr<EngineModule>> modules;
    std::vector<Behaviour*> live;
    std::vector<Behaviour*> incoming;
    std::vector<DelayedDestroy> destroyQueue;
    bool liveHasHoles = false;
    bool quitRequested = false;
    bool shuttingDown = false;
};

} // namespace ob
