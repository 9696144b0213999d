/*
 * Drives the game frame by frame: Tick advances the clock, runs fixed steps, then Update,
 * LateUpdate, destruction, scene work and rendering, with module hooks in between. An enabled
 * behaviour first waits in `incoming`; FlushIncoming starts it and merges it into `live`, the
 * sorted list that RunPhase walks. Disabling empties its slot in `live`, and CompactLive closes
 * the gaps once the phase is over. Objects to destroy are queued with a due game time and go near
 * the end of a frame.
 */
#include "platform/core/Engine.h"

#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/core/GuardedCall.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"
#include "platform/core/RoutineScheduler.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Task.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ob {

namespace {
Engine* current = nullptr;

bool RunsBefore(const Behaviour* a, int orderA, uint64_t creationA, const Behaviour* b, int orderB,
                uint64_t creationB) {
    (void)a;
    (void)b;
    return orderA != orderB ? orderA < orderB : creationA < creationB;
}

} // namespace

// `until` is in game time, so a delay stretches when the time scale falls and stands still while
// it is 0.
struct Engine::DelayedDestroy {
    Ref<Object> object;
    double until;
};

Engine::Engine(EngineOptions engineOptions) : options(std::move(engineOptions)) {
    if (current != nullptr) {
        throw std::logic_error("only one engine can run at a time");
    }
    current = this;
    scenes = std::make_unique<SceneManager>();
    routines = std::make_unique<RoutineScheduler>();
    if (!options.dataDir.empty()) {
        Prefs::Open(options.dataDir / "prefs.sqlite");
    }
}

Engine::~Engine() {
    shuttingDown = true;
    // A destructor must not throw: a failing handler is logged and the shutdown goes on.
    try {
        quitting.Emit();
    } catch (const std::exception& e) {
        Log::Error("Engine", "a quitting handler failed: {}", e.what());
    }
    for (size_t i = 0; i < modules.size(); ++i) {
        modules[i]->OnShutdown();
    }
    // The modules are cleared only after this, so that NotifyObjectDestroyed can still reach them
    // while the scenes go. `current` is reset last for a like reason: teardown code may call
    // Instance().
    scenes->DestroyAll();
    routines->Clear();
    destroyQueue.clear();
    modules.clear();
    live.clear();
    incoming.clear();
    MainThreadDispatcher::Reset();
    if (!options.dataDir.empty()) {
        Prefs::Close();
    }
    current = nullptr;
}

Engine& Engine::Instance() {
    if (current == nullptr) {
        throw std::logic_error("no engine is running");
    }
    return *current;
}

bool Engine::HasInstance() { return current != nullptr; }

void Engine::Tick(double realDeltaSeconds) {
    if (!std::isfinite(realDeltaSeconds) || realDeltaSeconds < 0.0) {
        realDeltaSeconds = 0.0;
    }
    ++clock.frameCount;
    clock.unscaledDeltaTime = static_cast<float>(realDeltaSeconds);
    clock.unscaledTime += realDeltaSeconds;
    clock.realtime += realDeltaSeconds;
    // Caps long frames and stops negative ones: 0.1 s at scale 2 with a maximum of 0.15 gives
    // 0.15, not 0.2. The unscaled times above keep the full delta.
    double scaled =
        std::min(realDeltaSeconds * static_cast<double>(clock.timeScale), static_cast<double>(clock.maximumDeltaTime));
    scaled = std::max(scaled, 0.0);
    clock.deltaTime = static_cast<float>(scaled);
    clock.gameTime += scaled;
    clock.accumulator += scaled;

    for (size_t i = 0; i < modules.size(); ++i) {
        modules[i]->OnFrameStart();
    }
    MainThreadDispatcher::RunPending();

    // Behaviours that became live since the last frame start with the frame's clock, not a fixed step's.
    FlushIncoming();
    // The small tolerance keeps frames of exactly n fixed steps from losing one to rounding.
    const double step = clock.fixedDeltaTime;
    // With a step of 0.02, a frame of 0.05 runs two steps and leaves 0.01 for the next frame. A
    // step of 0 or less would never use up the accumulator, hence the first test.
    while (step > 0.0 && clock.accumulator + 1e-7 >= step) {
        clock.accumulator -= step;
        FixedStep();
    }
    for (size_t i = 0; i < modules.size(); ++i) {
        modules[i]->OnAfterFixedSteps();
    }

    FlushIncoming();
    RunPhase([](Behaviour& b) { GuardedCall(b, "Update", [&] { b.Update(); }); });
    routines->RunFramePass();

    // A behaviour enabled during Update gets its Start here and takes part in this frame's
    // LateUpdate.
    FlushIncoming();
    RunPhase([](Behaviour& b) { GuardedCall(b, "LateUpdate", [&] { b.LateUpdate(); }); });
    for (size_t i = 0; i < modules.size(); ++i) {
        modules[i]->OnAfterLateUpdate();
    }

    routines->RunEndOfFramePass();
    RunDeferredDestruction();
    scenes->Process();

    for (size_t i = 0; i < modules.size(); ++i) {
        modules[i]->OnRender();
    }
}

void Engine::FixedStep() {
    clock.inFixedStep = true;
    ++clock.fixedStepCount;
    clock.fixedTime += clock.fixedDeltaTime;
    float frameDelta = clock.deltaTime;
    // Code in a fixed step reads the step length as deltaTime; the frame's own value is put back
    // at the end for Update.
    clock.deltaTime = clock.fixedDeltaTime;
    for (size_t i = 0; i < modules.size(); ++i) {
        modules[i]->OnBeforeFixedUpdate();
    }
    FlushIncoming();
    RunPhase([](Behaviour& b) { GuardedCall(b, "FixedUpdate", [&] { b.FixedUpdate(); }); });
    for (size_t i = 0; i < modules.size(); ++i) {
        modules[i]->OnFixedStep(clock.fixedDeltaTime);
    }
    routines->RunFixedStepPass();
    clock.deltaTime = frameDelta;
    clock.inFixedStep = false;
}

template <typename Call> void Engine::RunPhase(Call call) {
    // Behaviours enabled during the phase wait in `incoming`; disabled ones leave a hole.
    for (size_t i = 0; i < live.size(); ++i) {
        if (Behaviour* b = live[i]) {
            call(*b);
        }
    }
    CompactLive();
}

void Engine::CompactLive() {
    if (!liveHasHoles) {
        return;
    }
    std::erase(live, nullptr);
    for (size_t i = 0; i < live.size(); ++i) {
        // BehaviourDisabled finds its slot through liveIndex, so the numbers must follow each
        // move.
        live[i]->liveIndex = static_cast<uint32_t>(i);
    }
    liveHasHoles = false;
}

void Engine::FlushIncoming() {
    // A Start can enable more behaviours, which get the next round. The limit ends a chain that
    // never stops; the rest wait for the next flush.
    for (int round = 0; !incoming.empty() && round < 64; ++round) {
        // Copied as Refs, because a Start may change `incoming` or destroy a behaviour of the
        // batch.
        std::vector<Ref<Behaviour>> batch(incoming.begin(), incoming.end());
        for (const Ref<Behaviour>& ref : batch) {
            Behaviour* b = ref.Get();
            if (b != nullptr && b->listed == Behaviour::Listed::Incoming && !b->started) {
                b->started = true;
                GuardedCall(*b, "Start", [&] { b->Start(); });
            }
        }
        std::vector<Behaviour*> joining;
        // Checked again after the Starts, since one of them may have disabled or destroyed
        // another. A behaviour started earlier and enabled again skips Start and joins here.
        for (const Ref<Behaviour>& ref : batch) {
            Behaviour* b = ref.Get();
            if (b != nullptr && b->listed == Behaviour::Listed::Incoming && b->started) {
                joining.push_back(b);
                b->listed = Behaviour::Listed::Live;
            }
        }
        std::erase_if(incoming, [](Behaviour* b) { return b->listed != Behaviour::Listed::Incoming; });
        if (joining.empty()) {
            continue;
        }
        // The comparison reads through the pointers, so the holes have to go before the merge.
        // `live` is already sorted and only the newcomers need sorting: orders 0 and 10 joined by
        // 5 give 0, 5, 10.
        CompactLive();
        auto before = [](const Behaviour* a, const Behaviour* b) {
            return RunsBefore(a, a->order, a->creationOrder, b, b->order, b->creationOrder);
        };
        std::sort(joining.begin(), joining.end(), before);
        std::vector<Behaviour*> merged;
        merged.reserve(live.size() + joining.size());
        std::merge(live.begin(), live.end(), joining.begin(), joining.end(), std::back_inserter(merged), before);
        live.swap(merged);
        for (size_t i = 0; i < live.size(); ++i) {
            live[i]->liveIndex = static_cast<uint32_t>(i);
        }
    }
}

void Engine::BehaviourEnabled(Behaviour& behaviour) {
    if (behaviour.listed != Behaviour::Listed::None) {
        return;
    }
    // Read once on enabling: the merge relies on sort keys that do not change while a behaviour is
    // listed.
    behaviour.order = behaviour.ExecutionOrder();
    behaviour.creationOrder = behaviour.GetInstanceID();
    behaviour.listed = Behaviour::Listed::Incoming;
    incoming.push_back(&behaviour);
}

void Engine::BehaviourDisabled(Behaviour& behaviour) {
    if (behaviour.listed == Behaviour::Listed::Incoming) {
        std::erase(incoming, &behaviour);
    } else if (behaviour.listed == Behaviour::Listed::Live) {
        // Erasing would shift the slots under a running RunPhase and spoil the other indexes.
        live[behaviour.liveIndex] = nullptr;
        liveHasHoles = true;
    }
    behaviour.listed = Behaviour::Listed::None;
}

size_t Engine::LiveBehaviourCount() const {
    return static_cast<size_t>(std::count_if(live.begin(), live.end(), [](Behaviour* b) { return b != nullptr; }));
}

void Engine::SetApplicationPaused(bool paused) {
    // A handler may destroy behaviours or change `live`, so the loop runs over Refs and skips
    // those gone empty.
    std::vector<Ref<Behaviour>> snapshot(live.begin(), live.end());
    for (const Ref<Behaviour>& b : snapshot) {
        if (b) {
            GuardedCall(*b, "OnApplicationPause", [&] { b->OnApplicationPause(paused); });
        }
    }
}

void Engine::SetApplicationFocused(bool focused) {
    std::vector<Ref<Behaviour>> snapshot(live.begin(), live.end());
    for (const Ref<Behaviour>& b : snapshot) {
        if (b) {
            GuardedCall(*b, "OnApplicationFocus", [&] { b->OnApplicationFocus(focused); });
        }
    }
}

void Engine::ScheduleDestroy(Object& object, float delaySeconds) {
    object.destroyRequested = true;
    // A negative delay counts as 0, and even then the object only goes at the next
    // RunDeferredDestruction.
    destroyQueue.push_back({Ref<Object>(&object), clock.gameTime + std::max(0.0f, delaySeconds)});
}

void Engine::CancelScheduledDestroy(const Object& object) {
    std::erase_if(destroyQueue, [&](const DelayedDestroy& d) { return d.object.Get() == &object; });
}

void Engine::RunDeferredDestruction() {
    // Objects destroyed by OnDestroy handlers go in the same frame, within reason.
    for (int round = 0; round < 16; ++round) {
        // Collected first, because destroying an object may add to or erase from `destroyQueue`.
        // An object in `due` can also vanish with an earlier one, so it is tested again.
        std::vector<Ref<Object>> due;
        std::erase_if(destroyQueue, [&](const DelayedDestroy& d) {
            if (!d.object) {
                return true;
            }
            if (d.until <= clock.gameTime) {
                due.push_back(d.object);
                return true;
            }
            return false;
        });
        if (due.empty()) {
            return;
        }
        for (const Ref<Object>& object : due) {
            if (object) {
                DestroyImmediate(object.Get());
            }
        }
    }
}

void Engine::NotifyObjectDestroyed(Object& object) {
    for (size_t i = 0; i < modules.size(); ++i) {
        modules[i]->OnObjectDestroyed(object);
    }
}

} // namespace ob
