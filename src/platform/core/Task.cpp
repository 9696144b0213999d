/*
 * Runs jobs on a small pool of worker threads and passes actions between threads through a locked
 * queue. Enqueue starts the workers on demand, and they take jobs from the front. A job receives
 * false when a worker runs it and true when Stop drops it unstarted, so it is called either way.
 * Actions given to Post run on whichever thread calls RunPending.
 */
#include "platform/core/Task.h"

#include "platform/core/Log.h"

#include <algorithm>

namespace ob {

TaskPool& TaskPool::Instance() {
    static TaskPool pool;
    return pool;
}

void TaskPool::Reset() { Instance().Stop(); }

TaskPool::~TaskPool() { Stop(); }

void TaskPool::Enqueue(std::function<void(bool)> job) {
    std::lock_guard lock(mutex);
    if (workers.empty()) {
        stopping = false;
        // Half the hardware threads, kept within 2 to 4: 16 gives 4, 6 gives 3, and an unknown
        // count of 0 gives 2.
        unsigned count = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
        for (unsigned i = 0; i < count; ++i) {
            workers.emplace_back([this] { WorkerLoop(); });
        }
    }
    jobs.push_back(std::move(job));
    wake.notify_one();
}

void TaskPool::Stop() {
    std::deque<std::function<void(bool)>> dropped;
    std::vector<std::thread> stoppedWorkers;
    {
        // Joining happens after this lock is released, because a waking worker needs the mutex to
        // see stopping and return.
        std::lock_guard lock(mutex);
        stopping = true;
        dropped.swap(jobs);
        stoppedWorkers.swap(workers);
    }
    wake.notify_all();
    for (std::thread& worker : stoppedWorkers) {
        worker.join();
    }
    for (auto& job : dropped) {
        job(true);
    }
}

void TaskPool::WorkerLoop() {
    for (;;) {
        std::function<void(bool)> job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (stopping) {
                return;
            }
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        job(false);
    }
}

namespace MainThreadDispatcher {
namespace {
std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<std::function<void()>>& Queue() {
    static std::vector<std::function<void()>> queue;
    return queue;
}
} // namespace

void Post(std::function<void()> action) {
    std::lock_guard lock(Mutex());
    Queue().push_back(std::move(action));
}

void RunPending() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(Mutex());
        // Swapping lets actions run without the lock, so one may call Post without deadlock; what
        // it posts waits for the next call.
        batch.swap(Queue());
    }
    for (auto& action : batch) {
        try {
            action();
        } catch (const std::exception& e) {
            Log::Error("Dispatcher", "a queued action failed: {}", e.what());
        } catch (...) {
            Log::Error("Dispatcher", "a queued action failed with an unknown exception");
        }
    }
}

void Reset() {
    std::lock_guard lock(Mutex());
    Queue().clear();
}

size_t PendingCount() {
    std::lock_guard lock(Mutex());
    return Queue().size();
}

} // namespace MainThreadDispatcher
} // namespace ob
