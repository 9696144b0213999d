#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace ob {

namespace detail {
template <typename T> struct TaskState {
    std::atomic<bool> done{false};
    std::stop_source stop;
    std::mutex mutex;
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr exception;
};
} // namespace detail

// The result of background work on the worker pool: a shared handle, polled from the main thread
// (or awaited by a routine). The work itself must not touch game objects.
template <typename T> class Task {
public:
    Task() = default;
    explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state(std::move(s)) {}

    bool IsValid() const { return state != nullptr; }
    bool IsDone() const { return state && state->done.load(std::memory_order_acquire); }
    bool IsFaulted() const { return IsDone() && state->exception != nullptr; }
    // Asks the work to stop; it sees this through its stop token.
    void RequestStop() const {
        if (state) {
            state->stop.request_stop();
        }
    }
    // The result once done; rethrows the work's exception. Moves the value out.
    std::conditional_t<std::is_void_v<T>, void, T> TakeResult() const {
        if (state->exception) {
            std::rethrow_exception(state->exception);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*state->value);
        }
    }
    // Blocks the calling thread until the work ends (tools and tests).
    void Wait() const;

private:
    std::shared_ptr<detail::TaskState<T>> state;
};

// A fixed set of worker threads for file work: downloads written to disk, decryption, archive
// extraction, music import. Jobs run in submission order per free worker.
class TaskPool {
public:
    static TaskPool& Instance();
    // Finishes running jobs, drops queued ones (their tasks end with an exception) and stops the
    // workers; the pool restarts on the next Run.
    static void Reset();

    // Runs `work(stopToken)` on a worker; returns its task.
    template <typename F> auto Run(F work) -> Task<std::invoke_result_t<F, std::stop_token>> {
        using R = std::invoke_result_t<F, std::stop_token>;
        auto state = std::make_shared<detail::TaskState<R>>();
        Enqueue([state, work = std::move(work)](bool cancelled) mutable {
            try {
                if (cancelled) {
                    throw std::runtime_error("task dropped: the worker pool was reset");
                }
                if constexpr (std::is_void_v<R>) {
                    work(state->stop.get_token());
                    state->value.emplace();
                } else {
                    state->value.emplace(work(state->stop.get_token()));
                }
            } catch (...) {
                state->exception = std::current_exception();
            }
            state->done.store(true, std::memory_order_release);
        });
        return Task<R>(state);
    }

    size_t WorkerCount() const { return workers.size(); }
    ~TaskPool();

private:
    TaskPool() = default;
    void Enqueue(std::function<void(bool cancelled)> job);
    void Stop();
    void WorkerLoop();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void(bool)>> jobs;
    std::vector<std::thread> workers;
    bool stopping = false;
};

template <typename T> void Task<T>::Wait() const {
    while (state && !IsDone()) {
        std::this_thread::yield();
    }
}

// Actions posted from any thread, run on the main thread once per frame (before Update).
namespace MainThreadDispatcher {
void Post(std::function<void()> action);
// Runs what was posted before this call; actions posted meanwhile wait for the next frame.
void RunPending();
void Reset();
size_t PendingCount();
} // namespace MainThreadDispatcher

} // namespace ob
