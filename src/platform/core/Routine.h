#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ob {

class Behaviour;
struct RoutineState;

// What a suspended routine waits for. Each kind is checked at one point of the frame loop:
// fixed steps after the simulation step, frames and seconds after Update, end of frame last.
enum class RoutineWait : uint8_t { None, NextFrame, FixedStep, EndOfFrame, GameSeconds, RealSeconds, Condition };

struct WaitNextFrame {};
struct WaitFixedStep {};
struct WaitEndOfFrame {};
// Game time: scaled, stops while the time scale is 0.
struct WaitSeconds {
    float seconds;
};
// Real time: runs on while the game is paused.
struct WaitRealSeconds {
    float seconds;
};
// Checked once per frame after Update, from the frame after the wait began.
struct WaitUntil {
    std::function<bool()> condition;
};
struct WaitWhile {
    std::function<bool()> condition;
};

// Anything with `bool IsDone() const` (scene loads, web requests, tasks) can be awaited through a
// shared pointer or directly; awaiting it waits like WaitUntil.
template <typename T>
concept Completable = requires(const T& t) {
    { t.IsDone() } -> std::convertible_to<bool>;
};

// Identifies a started routine so that it can be stopped.
struct RoutineHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const RoutineHandle&) const = default;
};

// A resumable routine: a C++20 coroutine whose body waits with `co_await WaitSeconds{1}` and the like.
// It starts only when given to Behaviour::StartRoutine (or Routines::Start), or when awaited by
// another routine, which then continues once the nested one ends.
// A routine reaches a lambda's captures through the lambda object: a routine made by a lambda must
// not outlive it (`[&]() -> Routine {...}()` dangles once it waits). Use member functions or free
// functions taking what they need as parameters, which the routine keeps.
class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle finished) noexcept;
        void await_resume() noexcept {}
    };

    template <typename Awaitable> struct Wrapped;

    struct promise_type {
        RoutineState* state = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr exception;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { exception = std::current_exception(); }

        auto await_transform(WaitNextFrame);
        auto await_transform(WaitFixedStep);
        auto await_transform(WaitEndOfFrame);
        auto await_transform(WaitSeconds wait);
        auto await_transform(WaitRealSeconds wait);
        auto await_transform(WaitUntil wait);
        auto await_transform(WaitWhile wait);
        auto await_transform(Routine&& nested);
        template <Completable T> auto await_transform(std::shared_ptr<T> operation);
        // Tasks are shared handles: awaiting one waits for it and yields its result (or rethrows).
        template <typename T>
        requires(Completable<T>&& requires(T& t) { t.TakeResult(); }) auto await_transform(T task);
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : handle(std::exchange(other.handle, {})) {}
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    bool IsValid() const { return static_cast<bool>(handle); }
    Handle Release() { return std::exchange(handle, {}); }

private:
    explicit Routine(Handle h) : handle(h) {}
    Handle handle;
};

// The scheduler's record of one started routine (shared by all routines nested in it).
struct RoutineState {
    uint64_t id = 0;
    Behaviour* owner = nullptr;
    Routine::Handle top;
    std::coroutine_handle<> leaf;
    RoutineWait wait = RoutineWait::None;
    double until = 0.0;
    uint64_t sinceFrame = 0;
    uint64_t sinceFixedStep = 0;
    std::function<bool()> condition;
    uint64_t ownerToken = 0;
    bool running = false;
    bool stopRequested = false;
    bool finished = false;
};

namespace detail {
// Records what the routine now waits for; called from awaiters.
void SetRoutineWait(RoutineState& state, std::coroutine_handle<> leaf, RoutineWait wait, double seconds,
                    std::function<bool()> condition);

struct WaitAwaiter {
    RoutineWait wait;
    double seconds = 0.0;
    std::function<bool()> condition;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) {
        SetRoutineWait(*h.promise().state, h, wait, seconds, std::move(condition));
    }
    void await_resume() const noexcept {}
};

struct NestedAwaiter {
    Routine nested;
    Routine::Handle child;
    bool await_ready() const noexcept { return !child; }
    std::coroutine_handle<> await_suspend(Routine::Handle parent) noexcept {
        child.promise().state = parent.promise().state;
        child.promise().continuation = parent;
        parent.promise().state->leaf = child;
        return child;
    }
    void await_resume() {
        if (child && child.promise().exception) {
            std::rethrow_exception(child.promise().exception);
        }
    }
};

template <typename T> struct TaskAwaiter {
    T task;
    bool await_ready() const { return task.IsDone(); }
    void await_suspend(Routine::Handle h) {
        SetRoutineWait(*h.promise().state, h, RoutineWait::Condition, 0.0, [t = task] { return t.IsDone(); });
    }
    decltype(auto) await_resume() { return task.TakeResult(); }
};
} // namespace detail

inline auto Routine::promise_type::await_transform(WaitNextFrame) {
    return detail::WaitAwaiter{RoutineWait::NextFrame, 0.0, {}};
}
inline auto Routine::promise_type::await_transform(WaitFixedStep) {
    return detail::WaitAwaiter{RoutineWait::FixedStep, 0.0, {}};
}
inline auto Routine::promise_type::await_transform(WaitEndOfFrame) {
    return detail::WaitAwaiter{RoutineWait::EndOfFrame, 0.0, {}};
}
inline auto Routine::promise_type::await_transform(WaitSeconds wait) {
    return detail::WaitAwaiter{RoutineWait::GameSeconds, wait.seconds, {}};
}
inline auto Routine::promise_type::await_transform(WaitRealSeconds wait) {
    return detail::WaitAwaiter{RoutineWait::RealSeconds, wait.seconds, {}};
}
inline auto Routine::promise_type::await_transform(WaitUntil wait) {
    return detail::WaitAwaiter{RoutineWait::Condition, 0.0, std::move(wait.condition)};
}
inline auto Routine::promise_type::await_transform(WaitWhile wait) {
    return detail::WaitAwaiter{RoutineWait::Condition, 0.0, [c = std::move(wait.condition)] { return !c(); }};
}
inline auto Routine::promise_type::await_transform(Routine&& nested) {
    Handle child = nested.handle;
    return detail::NestedAwaiter{std::move(nested), child};
}
template <Completable T> auto Routine::promise_type::await_transform(std::shared_ptr<T> operation) {
    return detail::WaitAwaiter{RoutineWait::Condition, 0.0, [operation] { return operation->IsDone(); }};
}
template <typename T>
requires(Completable<T>&& requires(T& t) { t.TakeResult(); }) auto Routine::promise_type::await_transform(T task) {
    return detail::TaskAwaiter<T>{std::move(task)};
}

// Routines that no behaviour owns (engine services, tests), and the handler for exceptions that
// escape a routine. Routines run on the main thread only.
namespace Routines {
RoutineHandle Start(Routine routine);
void Stop(RoutineHandle handle);
bool IsRunning(RoutineHandle handle);
// Called with the exception and the owner (may be null) when a routine throws; the routine ends.
// The default handler logs the error.
void SetExceptionHandler(std::function<void(std::exception_ptr, Behaviour*)> handler);
size_t RunningCount();
} // namespace Routines

} // namespace ob
