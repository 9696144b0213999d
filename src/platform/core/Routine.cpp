/*
 * Runs coroutines step by step from the frame loop, with one heap-allocated state for each started
 * routine. An awaiter records in that state what to wait for and which coroutine, the innermost,
 * to resume; each pass resumes the routines whose wait it finds met. Ending a routine destroys its
 * frame, but its state stays listed until Sweep, which is held back while passDepth is above 0. A
 * pass can therefore walk the list while routine bodies start and stop others.
 */
#include "platform/core/Routine.h"

#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/RoutineScheduler.h"

#include <algorithm>

namespace ob {

// A finished nested routine hands control straight to its parent, without waiting for another
// pass. A top-level one has no continuation, so control returns to Resume; its frame stays
// suspended, which lets Resume read done() and the exception before End destroys it.
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle finished) noexcept {
    promise_type& promise = finished.promise();
    if (promise.continuation) {
        promise.state->leaf = promise.continuation;
        return promise.continuation;
    }
    return std::noop_coroutine();
}

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (handle) {
            handle.destroy();
        }
        handle = std::exchange(other.handle, {});
    }
    return *this;
}

Routine::~Routine() {
    if (handle) {
        handle.destroy();
    }
}

namespace detail {
void SetRoutineWait(RoutineState& state, std::coroutine_handle<> leaf, RoutineWait wait, double seconds,
                    std::function<bool()> condition) {
    const Clock& clock = Engine::Instance().GetClock();
    state.leaf = leaf;
    state.wait = wait;
    state.sinceFrame = clock.frameCount;
    state.sinceFixedStep = clock.fixedStepCount;
    state.until = 0.0;
    if (wait == RoutineWait::GameSeconds) {
        state.until = clock.gameTime + seconds;
    } else if (wait == RoutineWait::RealSeconds) {
        state.until = clock.realtime + seconds;
    }
    state.condition = std::move(condition);
}
} // namespace detail

RoutineScheduler::RoutineScheduler() = default;

RoutineScheduler::~RoutineScheduler() { Clear(); }

RoutineHandle RoutineScheduler::Start(Routine routine, Behaviour* owner) {
    Routine::Handle top = routine.Release();
    if (!top) {
        return {};
    }
    auto state = std::make_unique<RoutineState>();
    state->id = nextId++;
    state->owner = owner;
    state->top = top;
    state->leaf = top;
    top.promise().state = state.get();
    // The state is on the heap, so this reference holds even if the routine starts others and the
    // vector grows.
    RoutineState& s = *state;
    states.push_back(std::move(state));
    // The body runs up to its first wait before Start returns; the raised depth keeps a Stop
    // called from it from sweeping this state away.
    ++passDepth;
    Resume(s);
    --passDepth;
    RoutineHandle handle{s.id};
    if (passDepth == 0) {
        Sweep();
    }
    return handle;
}

void RoutineScheduler::Resume(RoutineState& state) {
    state.running = true;
    state.wait = RoutineWait::None;
    state.condition = nullptr;
    state.leaf.resume();
    state.running = false;
    if (state.top.done()) {
        // Copy the exception out first: it lives in the promise, which End destroys.
        std::exception_ptr error = state.top.promise().exception;
        End(state);
        if (error) {
            Fail(state, error);
        }
    } else if (state.stopRequested) {
        End(state);
    }
}

void RoutineScheduler::Fail(RoutineState& state, std::exception_ptr error) {
    if (exceptionHandler) {
        exceptionHandler(error, state.owner);
        return;
    }
    std::string owner = state.owner != nullptr ? state.owner->GetName() : std::string("no owner");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        Log::Error("Routine", "a routine of '{}' failed: {}", owner, e.what());
    } catch (...) {
        Log::Error("Routine", "a routine of '{}' failed with an unknown exception", owner);
    }
}

void RoutineScheduler::End(RoutineState& state) {
    state.finished = true;
    state.condition = nullptr;
    if (state.top) {
        // Emptying top first prevents a second destroy if a local's destructor calls back in.
        // Destroying the outer frame also destroys the nested routines it is awaiting.
        Routine::Handle top = std::exchange(state.top, {});
        top.destroy();
    }
}

void RoutineScheduler::Stop(uint64_t id) {
    for (auto& state : states) {
        if (state->id == id && !state->finished) {
            if (state->running) {
                // A coroutine may only be destroyed while suspended, so one that is on the call
                // stack, such as a routine stopping itself, is left for Resume to end.
                state->stopRequested = true;
            } else {
                End(*state);
            }
        }
    }
    if (passDepth == 0) {
        Sweep();
    }
}

void RoutineScheduler::StopAll(const Behaviour* owner) {
    bool any = false;
    for (size_t i = 0; i < states.size(); ++i) {
        RoutineState& state = *states[i];
        // A null owner matches nothing, so ownerless routines are stopped by id.
        if (state.owner == owner && owner != nullptr && !state.finished) {
            any = true;
            if (state.running) {
                state.stopRequested = true;
            } else {
                End(state);
            }
        }
    }
    if (any && passDepth == 0) {
        Sweep();
    }
}

bool RoutineScheduler::IsRunning(uint64_t id) const {
    // A routine asked to stop is reported as not running at once, though Count includes it until
    // End.
    return std::any_of(states.begin(), states.end(),
                       [id](const auto& s) { return s->id == id && !s->finished && !s->stopRequested; });
}

size_t RoutineScheduler::Count() const {
    return static_cast<size_t>(std::count_if(states.begin(), states.end(), [](const auto& s) { return !s->finished; }));
}

bool RoutineScheduler::Ready(RoutineState& state, Pass pass) {
    const Clock& clock = Engine::Instance().GetClock();
    switch (state.wait) {
    case RoutineWait::FixedStep:
        return pass == Pass::FixedStep && clock.fixedStepCount > state.sinceFixedStep;
    // A wait begun earlier in the frame is met in that same frame; the other kinds need a later
    // count.
    case RoutineWait::EndOfFrame:
        return pass == Pass::EndOfFrame;
    case RoutineWait::NextFrame:
        return pass == Pass::Frame && clock.frameCount > state.sinceFrame;
    case RoutineWait::GameSeconds:
        return pass == Pass::Frame && clock.frameCount > state.sinceFrame && clock.gameTime >= state.until;
    case RoutineWait::RealSeconds:
        return pass == Pass::Frame && clock.frameCount > state.sinceFrame && clock.realtime >= state.until;
    case RoutineWait::Condition:
        return pass == Pass::Frame && clock.frameCount > state.sinceFrame && state.condition && state.condition();
    case RoutineWait::None:
        return false;
    }
    return false;
}

void RoutineScheduler::RunPass(Pass pass) {
    ++passDepth;
    // The count is fixed up front: routines started during this pass have already run to their
    // first wait and are first checked in a later pass.
    size_t count = states.size();
    for (size_t i = 0; i < count; ++i) {
        RoutineState& state = *states[i];
        if (state.finished || state.stopRequested || state.running) {
            continue;
        }
        bool ready = false;
        try {
            ready = Ready(state, pass);
        } catch (...) {
            // A throwing wait condition ends its routine like an exception in its body.
            std::exception_ptr error = std::current_exception();
            End(state);
            Fail(state, error);
            continue;
        }
        if (ready) {
            Resume(state);
        }
    }
    --passDepth;
    if (passDepth == 0) {
        Sweep();
    }
}

void RoutineScheduler::RunFixedStepPass() { RunPass(Pass::FixedStep); }
void RoutineScheduler::RunFramePass() { RunPass(Pass::Frame); }
void RoutineScheduler::RunEndOfFramePass() { RunPass(Pass::EndOfFrame); }

void RoutineScheduler::Sweep() {
    std::erase_if(states, [](const auto& s) { return s->finished; });
}

void RoutineScheduler::Clear() {
    // Destroying a frame runs its locals' destructors, which may stop or start routines.
    for (int round = 0; round < 8 && !states.empty(); ++round) {
        // Moving the list aside lets those destructors add to a fresh one, which the next round
        // ends. The limit of 8 rounds keeps a destructor that starts a routine every time from
        // looping forever.
        auto ending = std::move(states);
        states.clear();
        for (auto& state : ending) {
            End(*state);
        }
    }
    states.clear();
}

void RoutineScheduler::SetExceptionHandler(std::function<void(std::exception_ptr, Behaviour*)> handler) {
    // An empty handler brings back the default logging in Fail.
    exceptionHandler = std::move(handler);
}

namespace Routines {
RoutineHandle Start(Routine routine) { return Engine::Instance().Routines().Start(std::move(routine), nullptr); }
void Stop(RoutineHandle handle) { Engine::Instance().Routines().Stop(handle.id); }
bool IsRunning(RoutineHandle handle) { return Engine::Instance().Routines().IsRunning(handle.id); }
void SetExceptionHandler(std::function<void(std::exception_ptr, Behaviour*)> handler) {
    Engine::Instance().Routines().SetExceptionHandler(std::move(handler));
}
size_t RunningCount() { return Engine::Instance().Routines().Count(); }
} // namespace Routines

} // namespace ob
