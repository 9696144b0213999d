/*
 * Checks that an exception leaving a script hook is turned into one error line naming the hook,
 * the component type and its object, and goes no further. One test calls GuardedCall directly with
 * small bodies; the other makes a component throw from one lifecycle hook at a time while a real
 * engine runs it. The choice of failing hook is static state shared by all Thrower objects.
 */
#include "platform/core/GuardedCall.h"

#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>

namespace ob {
namespace {

// Throws from every hook named in `failing`.
class Thrower : public Behaviour {
    OB_COMPONENT(Thrower)
public:
    // Static because Awake and OnEnable already run inside AddComponent, before a test has a
    // pointer through which to set a member.
    static inline std::set<std::string> failing;
    int updates = 0;

    void Awake() override { Fail("Awake"); }
    void OnEnable() override { Fail("OnEnable"); }
    void Start() override { Fail("Start"); }
    void FixedUpdate() override { Fail("FixedUpdate"); }
    void Update() override {
        // Counted before the throw, so the number of calls is right even when Update is the
        // failing hook.
        ++updates;
        Fail("Update");
    }
    void LateUpdate() override { Fail("LateUpdate"); }
    void OnDisable() override { Fail("OnDisable"); }
    void OnDestroy() override { Fail("OnDestroy"); }

private:
    static void Fail(const char* hook) {
        if (failing.contains(hook)) {
            throw std::runtime_error(std::string("broken ") + hook);
        }
    }
};

TEST(GuardedCallTest, AnEscapingExceptionBecomesOneScriptErrorLine) {
    Engine engine;
    auto* thrower = GameObject::Create("wreck")->AddComponent<Thrower>();
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* line; // expected message, nullptr for none
    };
    const Case cases[] = {
        {"a std exception", [] { throw std::runtime_error("boom"); }, "Update of Thrower on 'wreck' failed: boom"},
        {"an exception of no std type", [] { throw 42; }, "Update of Thrower on 'wreck' failed"},
        {"no exception", [] {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so the expected count of one line is not upset by earlier
        // cases.
        test::LogCapture log;
        GuardedCall(*thrower, "Update", c.body);
        const auto lines = log.Lines();
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, LogLevel::Error);
        EXPECT_EQ(lines[0].category, "Script");
        EXPECT_EQ(lines[0].message, c.line);
    }
}

TEST(GuardedCallTest, EveryLifecycleHookOfTheEngineAndTheObjectModelIsGuarded) {
    const char* hooks[] = {"Awake",  "OnEnable",   "Start",     "FixedUpdate",
                           "Update", "LateUpdate", "OnDisable", "OnDestroy"};
    for (const char* hook : hooks) {
        SCOPED_TRACE(hook);
        Thrower::failing = {hook};
        // Declared outside the engine's block, so it still holds the lines from OnDisable and
        // OnDestroy when they are checked after the engine is gone.
        test::LogCapture log;
        {
            Engine engine;
            GameObject* go = GameObject::Create("wreck");
            auto* thrower = go->AddComponent<Thrower>();
            engine.Tick(0.015);
            engine.Tick(0.015);
            EXPECT_EQ(thrower->updates, 2) << "a failing hook stops neither its object nor the frame loop";
            // Switching the object off and then destroying it brings the last two hooks, OnDisable
            // and OnDestroy, into play.
            go->SetActive(false);
            DestroyImmediate(go);
        }
        EXPECT_TRUE(log.Contains(std::string(hook) + " of Thrower on 'wreck' failed: broken " + hook, LogLevel::Error));
    }
    // The set outlives this test, so a Thrower made later in the same process would otherwise
    // still fail.
    Thrower::failing.clear();
}

} // namespace
} // namespace ob
