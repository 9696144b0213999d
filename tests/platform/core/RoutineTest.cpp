/*
 * Drives coroutines owned by a Behaviour through hand-made engine frames and records what ran in a
 * log. StartRoutine runs a body up to its first wait; after that, Engine::Tick resumes it once the
 * wait is met, so the tests alternate between ticking and comparing the log. They cover the kinds
 * of wait, nesting, stopping, exceptions and results from worker threads. Time is whatever is
 * passed to Tick, except where a worker task needs real time to finish.
 */
#include "platform/core/Routine.h"
#include "platform/core/AsyncOperation.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Task.h"
#include "platform/core/Time.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ob {
namespace {

// Adds nothing to Behaviour; it exists to own routines, since they start on a behaviour and stop
// with it.
class Host : public Behaviour {
    OB_COMPONENT(Host)
};

// Members initialise in declaration order, so engine has to stay above host, whose object is
// created while that engine is alive.
struct RoutineTest : ::testing::Test {
    Engine engine;
    Host* host = GameObject::Create("host")->AddComponent<Host>();
    std::vector<std::string> log;

    // Frame of one fixed step.
    void Frame(double dt = 0.015) { engine.Tick(dt); }
};

TEST_F(RoutineTest, RunsAtOnceUpToItsFirstWait) {
    auto body = [this]() -> Routine {
        log.push_back("begin");
        co_await WaitNextFrame{};
        log.push_back("next frame");
    };
    host->StartRoutine(body());
    // Checked before any frame has run: the first part of the body executes inside StartRoutine
    // itself.
    EXPECT_EQ(log, (std::vector<std::string>{"begin"}));
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "next frame"}));
}

TEST_F(RoutineTest, EachWaitResumesAtItsPointOfTheFrame) {
    struct Case {
        const char* name;
        std::function<Routine(std::vector<std::string>&)> routine;
        std::vector<double> frames;
        int expectedResumedAtFrame; // 1-based frame index in `frames`, 0 = never
    };
    // Builds a routine factory for any wait type. The wait is captured by the returned closure,
    // which lives in the case table for the whole test, while the log comes in as a parameter.
    auto waiting = [](auto wait) {
        return [wait](std::vector<std::string>& out) -> Routine {
            co_await wait;
            out.push_back("resumed");
        };
    };
    // The expected frames follow from the sums. Three frames of 0.005 make one fixed step of
    // 0.015. For 0.1 game seconds, 6 * 0.015 = 0.09 is too short and 7 * 0.015 = 0.105 is enough.
    // For 0.05 real seconds, 0.04 is too short and 0.06 is enough.
    std::vector<Case> cases = {
        {"next frame", waiting(WaitNextFrame{}), {0.015, 0.015}, 1},
        {"fixed step", waiting(WaitFixedStep{}), {0.005, 0.005, 0.005, 0.005}, 3},
        {"end of frame of the same frame", waiting(WaitEndOfFrame{}), {0.015}, 1},
        {"game seconds", waiting(WaitSeconds{0.1f}), std::vector<double>(8, 0.015), 7},
        {"real seconds", waiting(WaitRealSeconds{0.05f}), {0.02, 0.02, 0.02, 0.02}, 3},
    };
    for (const Case& test : cases) {
        log.clear();
        host->StartRoutine(test.routine(log));
        int resumedAt = 0;
        for (size_t i = 0; i < test.frames.size(); ++i) {
            Frame(test.frames[i]);
            // Keeps only the first frame that shows output; the index is shifted by one because 0
            // means never.
            if (resumedAt == 0 && !log.empty()) {
                resumedAt = static_cast<int>(i) + 1;
            }
        }
        EXPECT_EQ(resumedAt, test.expectedResumedAtFrame) << test.name;
    }
}

TEST_F(RoutineTest, GameSecondsStopWithTimeButRealSecondsGoOn) {
    // The lambdas must outlive their routines: a routine reaches its captures through them.
    auto game = [this]() -> Routine {
        co_await WaitSeconds{0.05f};
        log.push_back("game");
    };
    auto real = [this]() -> Routine {
        co_await WaitRealSeconds{0.05f};
        log.push_back("real");
    };
    host->StartRoutine(game());
    host->StartRoutine(real());
    // Ten frames of 0.02 pass 0.2 real seconds but no game time. Real seconds thus count the
    // unscaled step given to Tick, not the wall clock.
    Time::SetTimeScale(0.0f);
    for (int i = 0; i < 10; ++i) {
        Frame(0.02);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"real"}));
    Time::SetTimeScale(1.0f);
    // Game time starts from zero here: 4 * 0.02 = 0.08 covers the 0.05 wait.
    for (int i = 0; i < 4; ++i) {
        Frame(0.02);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"real", "game"}));
}

TEST_F(RoutineTest, ConditionsAndOperationsAreCheckedEachFrame) {
    bool open = false;
    auto operation = std::make_shared<AsyncOperation>();
    auto routine = [&]() -> Routine {
        co_await WaitUntil{[&] { return open; }};
        log.push_back("until");
        co_await WaitWhile{[&] { return open; }};
        log.push_back("while");
        co_await operation;
        log.push_back("operation");
    };
    host->StartRoutine(routine());
    Frame();
    EXPECT_TRUE(log.empty());
    // One frame meets the first condition and moves the routine on to WaitWhile, which holds
    // because open is still true.
    open = true;
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"until"}));
    open = false;
    Frame();
    // The extra frame shows that the unfinished operation really holds the routine: the log stays
    // at two entries.
    Frame();
    EXPECT_EQ(log.size(), 2u);
    operation->Complete();
    Frame();
    EXPECT_EQ(log.back(), "operation");
}

TEST_F(RoutineTest, NestedRoutinesReturnToTheirCaller) {
    auto inner = [this](int depth) -> Routine {
        log.push_back("inner " + std::to_string(depth));
        co_await WaitNextFrame{};
        log.push_back("inner done " + std::to_string(depth));
    };
    auto outer = [&]() -> Routine {
        // Awaiting a Routine runs it as part of the caller, which goes on only when the inner one
        // has ended.
        co_await inner(1);
        log.push_back("between");
        co_await inner(2);
        log.push_back("outer done");
    };
    host->StartRoutine(outer());
    // Two inner routines wait one frame each, so three frames are enough.
    for (int i = 0; i < 3; ++i) {
        Frame();
    }
    EXPECT_EQ(
        log, (std::vector<std::string>{"inner 1", "inner done 1", "between", "inner 2", "inner done 2", "outer done"}));
    // Finished inner routines must leave the count too, not just the outer one.
    EXPECT_EQ(Routines::RunningCount(), 0u);
}

TEST_F(RoutineTest, StoppedWithTheirOwner) {
    struct Case {
        const char* name;
        std::function<void(Host*)> stop;
    };
    const std::vector<Case> cases = {
        {"behaviour disabled", [](Host* h) { h->SetEnabled(false); }},
        {"object deactivated", [](Host* h) { h->GetGameObject()->SetActive(false); }},
        {"object destroyed", [](Host* h) { DestroyImmediate(h->GetGameObject()); }},
        {"StopAllRoutines", [](Host* h) { h->StopAllRoutines(); }},
    };
    // Each case gets a fresh owner because one of them destroys it; owner must not be used after
    // stop.
    for (const Case& test : cases) {
        Host* owner = GameObject::Create("owner")->AddComponent<Host>();
        int ticks = 0;
        bool destroyed = false;
        // The loop below never ends by itself, so this destructor can run only when the suspended
        // coroutine's frame is destroyed.
        struct Sentinel {
            bool* flag;
            ~Sentinel() { *flag = true; }
        };
        // The closure is a temporary that dies with this statement. The routine therefore captures
        // nothing and takes its state as parameters, which are kept in the coroutine frame; the
        // variables they refer to outlive it.
        owner->StartRoutine([](int& count, bool* flag) -> Routine {
            Sentinel sentinel{flag};
            for (;;) {
                ++count;
                co_await WaitNextFrame{};
            }
        }(ticks, &destroyed));
        Frame();
        test.stop(owner);
        // By now the body has counted twice, once on starting and once in the frame; two more
        // frames must not add to that.
        int before = ticks;
        Frame();
        Frame();
        EXPECT_EQ(ticks, before) << test.name;
        EXPECT_TRUE(destroyed) << test.name << ": the routine's locals are destroyed";
    }
}

TEST_F(RoutineTest, ARoutineMayStopItselfAndStartOthers) {
    RoutineHandle self;
    auto child = [&]() -> Routine {
        log.push_back("child");
        co_return;
    };
    auto routine = [&]() -> Routine {
        // This wait is needed: self is assigned only after StartRoutine returns, so stopping
        // before the first wait would use an empty handle.
        co_await WaitNextFrame{};
        host->StartRoutine(child());
        // Stopping the running routine does not cut it off at this line; it takes effect at the
        // next wait. The child, started just above, has already logged by then.
        host->StopRoutine(self);
        log.push_back("after stop, before the next wait");
        co_await WaitNextFrame{};
        log.push_back("never");
    };
    self = host->StartRoutine(routine());
    Frame();
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"child", "after stop, before the next wait"}));
}

TEST_F(RoutineTest, ExceptionsReachTheHandlerThroughNestedRoutines) {
    // Throws after a wait, so the exception arises while a frame is resuming the routine, not
    // inside StartRoutine, and has to travel through middle to reach either outer routine.
    auto deepest = []() -> Routine {
        co_await WaitNextFrame{};
        throw std::runtime_error("two levels down");
    };
    auto middle = [&]() -> Routine { co_await deepest(); };
    bool caughtInOuter = false;
    auto catching = [&]() -> Routine {
        try {
            co_await middle();
        } catch (const std::runtime_error&) {
            caughtInOuter = true;
        }
    };
    // Uncaught: ends the routine and is logged, the engine goes on.
    auto uncaught = [&]() -> Routine {
        co_await middle();
        log.push_back("never");
    };
    test::LogCapture capture;
    host->StartRoutine(catching());
    host->StartRoutine(uncaught());
    Frame();
    Frame();
    EXPECT_TRUE(caughtInOuter);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(capture.Contains("two levels down", LogLevel::Error));
    // Both chains are gone, the one that caught the exception and the one that did not.
    EXPECT_EQ(Routines::RunningCount(), 0u);
}

TEST_F(RoutineTest, InactiveBehaviourCannotStartARoutine) {
    test::LogCapture capture;
    host->SetEnabled(false);
    bool ran = false;
    // Calling the lambda only creates the Routine; its body would begin in StartRoutine, which
    // refuses a disabled behaviour, logs a warning and returns an empty handle.
    RoutineHandle handle = host->StartRoutine([&]() -> Routine {
        ran = true;
        co_return;
    }());
    EXPECT_FALSE(handle);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(capture.Contains("cannot start a routine", LogLevel::Warning));
}

TEST_F(RoutineTest, AwaitsAWorkerTaskAndItsResult) {
    std::optional<int> result;
    std::string failure;
    auto routine = [&]() -> Routine {
        Task<int> sum = TaskPool::Instance().Run([](std::stop_token) {
            int total = 0;
            for (int i = 1; i <= 100; ++i) {
                total += i;
            }
            return total;
        });
        result = co_await sum;
        try {
            // The exception is thrown on a worker thread and rethrown at the co_await, where the
            // routine can catch it like any other.
            co_await TaskPool::Instance().Run([](std::stop_token) -> int { throw std::runtime_error("disk full"); });
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    };
    host->StartRoutine(routine());
    // The worker needs real time, hence the short sleep between frames. failure is set last, so
    // once it is filled result is set too; the limit of 2000 frames makes a lost task fail the
    // test instead of hanging it.
    for (int i = 0; i < 2000 && failure.empty(); ++i) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result, 5050);
    EXPECT_EQ(failure, "disk full");
}

TEST(TaskTest, StopTokenAndDispatcherReachTheMainThread) {
    Engine engine;
    std::atomic<bool> started{false};
    Task<void> task = TaskPool::Instance().Run([&](std::stop_token stop) {
        started = true;
        while (!stop.stop_requested()) {
            std::this_thread::yield();
        }
        MainThreadDispatcher::Post([] { GameObject::Create("made by the dispatcher"); });
    });
    // Waits until the task is running, so that the stop request reaches its loop and not a task
    // still in the queue.
    while (!started) {
        std::this_thread::yield();
    }
    task.RequestStop();
    task.Wait();
    // Wait has returned, so the post has been made, yet the object does not exist: posted work
    // runs in Tick, on the main thread.
    EXPECT_EQ(GameObject::Find("made by the dispatcher"), nullptr);
    engine.Tick(0.01);
    EXPECT_NE(GameObject::Find("made by the dispatcher"), nullptr);
}

} // namespace
} // namespace ob

namespace ob {
namespace {

// Starts its routine from Awake, which must already count as active, or StartRoutine would refuse
// as it does for a disabled behaviour. Count reaches its wait during AddComponent, and one Tick
// brings resumed to 1.
class StartsInAwake : public Behaviour {
    OB_COMPONENT(StartsInAwake)
    int resumed = 0;
    void Awake() override { StartRoutine(Count()); }
    Routine Count() {
        co_await WaitNextFrame{};
        ++resumed;
    }
};

TEST(RoutineAwakeTest, AwakeMayStartARoutine) {
    Engine engine;
    auto* b = GameObject::Create("b")->AddComponent<StartsInAwake>();
    engine.Tick(0.015);
    EXPECT_EQ(b->resumed, 1);
}

} // namespace
} // namespace ob
