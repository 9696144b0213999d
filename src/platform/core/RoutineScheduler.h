#pragma once

#include "platform/core/Routine.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace ob {

// Runs the engine's routines at their points of the frame loop, in the order they were started.
// A routine resumes at most once per pass; one that begins a wait during a pass is looked at again
// in a later pass.
class RoutineScheduler {
public:
    RoutineScheduler();
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    // Runs the routine up to its first wait; owner may be null.
    RoutineHandle Start(Routine routine, Behaviour* owner);
    // A running routine (one stopping itself) ends at its next wait.
    void Stop(uint64_t id);
    void StopAll(const Behaviour* owner);
    bool IsRunning(uint64_t id) const;
    size_t Count() const;

    void RunFixedStepPass();
    void RunFramePass();
    void RunEndOfFramePass();
    // Ends every routine (engine shutdown).
    void Clear();

    void SetExceptionHandler(std::function<void(std::exception_ptr, Behaviour*)> handler);

private:
    enum class Pass { FixedStep, Frame, EndOfFrame };
    void RunPass(Pass pass);
    bool Ready(RoutineState& state, Pass pass);
    void Resume(RoutineState& state);
    void Fail(RoutineState& state, std::exception_ptr error);
    void End(RoutineState& state);
    void Sweep();

    std::vector<std::unique_ptr<RoutineState>> states;
    std::function<void(std::exception_ptr, Behaviour*)> exceptionHandler;
    uint64_t nextId = 1;
    int passDepth = 0;
};

} // namespace ob
