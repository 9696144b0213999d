/*
 * Pins down the order in which a behaviour's hooks run: over a frame, on activation and
 * re-parenting, on creation or destruction inside a callback, and on delayed destruction. Recorder
 * components append their label and hook name to one shared events list, which the tests compare
 * with an expected sequence. Optional actions let a test change the object tree from inside a
 * running hook. Because the list is global, it is emptied before each test and again wherever only
 * the later calls matter.
 */
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ob {
namespace {

std::vector<std::string> events;

// Writes "<name>.<hook>" for every hook; optional actions run inside chosen hooks.
class Recorder : public Behaviour {
    // The action runs after its hook has been recorded, so events it causes always follow that
    // hook's own entry in the list.
    OB_COMPONENT(Recorder)
    std::string label = "r";
    int order = 0;
    std::function<void(Recorder&)> onStart;
    std::function<void(Recorder&)> onUpdate;
    std::function<void(Recorder&)> onDisable;

    void Awake() override { events.push_back(label + ".Awake"); }
    void OnEnable() override { events.push_back(label + ".OnEnable"); }
    void Start() override {
        events.push_back(label + ".Start");
        if (onStart) {
            onStart(*this);
        }
    }
    void FixedUpdate() override { events.push_back(label + ".FixedUpdate"); }
    void Update() override {
        events.push_back(label + ".Update");
        if (onUpdate) {
            onUpdate(*this);
        }
    }
    void LateUpdate() override { events.push_back(label + ".LateUpdate"); }
    void OnDisable() override {
        events.push_back(label + ".OnDisable");
        if (onDisable) {
            onDisable(*this);
        }
    }
    void OnDestroy() override { events.push_back(label + ".OnDestroy"); }
    // Read through the virtual call, so order must be set before the engine sorts the behaviour
    // in; AddRecorder does so while the object is inactive.
    int ExecutionOrder() const override { return order; }
};

Recorder* AddRecorder(GameObject* go, std::string label, int order = 0) {
    // Added inactive so that the label is set before Awake.
    bool wasActive = go->ActiveSelf();
    go->SetActive(false);
    auto* r = go->AddComponent<Recorder>();
    r->label = std::move(label);
    r->order = order;
    // If the object was active, and no parent is inactive, Awake and OnEnable run inside this
    // call. Recorders already on the same object see the off and on as well and log an extra
    // OnDisable and OnEnable, so tests that add several must clear or filter the list.
    go->SetActive(wasActive);
    return r;
}

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { events.clear(); }
    Engine engine;
};

// One frame of 0.015 s runs exactly one fixed step.
constexpr double OneStep = 0.015;

TEST_F(LifecycleTest, HooksRunInEngineOrderOverAFrameAndDestruction) {
    GameObject* go = GameObject::Create("a");
    AddRecorder(go, "a");
    engine.Tick(OneStep);
    Destroy(go);
    EXPECT_EQ(events, (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Start", "a.FixedUpdate", "a.Update",
                                                "a.LateUpdate"}))
        << "Destroy waits for the end of the frame";
    events.clear();
    // The object asked to be destroyed between two frames still gets a whole frame of hooks before
    // OnDisable and OnDestroy.
    engine.Tick(OneStep);
    EXPECT_EQ(events,
              (std::vector<std::string>{"a.FixedUpdate", "a.Update", "a.LateUpdate", "a.OnDisable", "a.OnDestroy"}));
}

TEST_F(LifecycleTest, ActivationTable) {
    struct Case {
        const char* name;
        std::function<void(GameObject* parent, GameObject* child, Recorder* r)> act;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {"disabling the parent disables the child",
         [](GameObject* p, GameObject*, Recorder*) { p->SetActive(false); },
         {"c.OnDisable"}},
        {"re-enabling calls OnEnable, never Awake again",
         [](GameObject* p, GameObject*, Recorder*) {
             p->SetActive(false);
             p->SetActive(true);
         },
         {"c.OnDisable", "c.OnEnable"}},
        {"a child re-activated under an inactive parent stays asleep",
         [](GameObject* p, GameObject* c, Recorder*) {
             // The parent is already off when the child is toggled, so the child's own switch
             // changes nothing that a hook could report. Only the first call leaves an event.
             p->SetActive(false);
             c->SetActive(false);
             c->SetActive(true);
         },
         {"c.OnDisable"}},
        {"disabling the behaviour alone",
         [](GameObject*, GameObject*, Recorder* r) { r->SetEnabled(false); },
         {"c.OnDisable"}},
        {"setting the same state twice does nothing",
         [](GameObject* p, GameObject*, Recorder* r) {
             // Both are already on, so the expected list is empty: hooks follow changes of state,
             // not calls.
             p->SetActive(true);
             r->SetEnabled(true);
         },
         {}},
        {"re-parenting under an inactive object deactivates",
         [](GameObject*, GameObject* c, Recorder*) {
             GameObject* off = GameObject::Create("off");
             off->SetActive(false);
             c->GetTransform()->SetParent(off->GetTransform());
         },
         {"c.OnDisable"}},
    };
    for (const Case& test : cases) {
        GameObject* parent = GameObject::Create("p");
        GameObject* child = GameObject::Create("c", parent->GetTransform());
        Recorder* r = AddRecorder(child, "c");
        // Drops Awake and OnEnable from the set-up, and also what the destruction at the end of
        // the round before has logged.
        events.clear();
        test.act(parent, child, r);
        EXPECT_EQ(events, test.expected) << test.name;
        DestroyImmediate(parent);
    }
}

TEST_F(LifecycleTest, AwakeWaitsForActivationAndStartForTheFirstUpdate) {
    GameObject* parent = GameObject::Create("p");
    parent->SetActive(false);
    GameObject* child = GameObject::Create("c", parent->GetTransform());
    auto* r = child->AddComponent<Recorder>();
    EXPECT_TRUE(events.empty()) << "nothing wakes under an inactive parent";
    EXPECT_FALSE(r->HasAwoken());
    parent->SetActive(true);
    EXPECT_EQ(events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    // A behaviour disabled before its first update starts only once it is enabled again.
    r->SetEnabled(false);
    // This frame passes while the behaviour is disabled. Start must not run in it, nor be lost: it
    // is still due when the behaviour is enabled again.
    engine.Tick(OneStep);
    r->SetEnabled(true);
    events.clear();
    engine.Tick(OneStep);
    EXPECT_EQ(events, (std::vector<std::string>{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
}

TEST_F(LifecycleTest, ExecutionOrderThenCreationOrder) {
    GameObject* go = GameObject::Create("go");
    AddRecorder(go, "late", 10);
    AddRecorder(go, "first", 0);
    AddRecorder(go, "early", -5);
    AddRecorder(go, "second", 0);
    engine.Tick(OneStep);
    std::vector<std::string> updates;
    for (const std::string& e : events) {
        // Adding several recorders to one object leaves extra enable and disable events, so only
        // the updates are compared. Order -5 runs first and 10 last; the two with order 0 keep the
        // order in which they were added.
        if (e.ends_with(".Update")) {
            updates.push_back(e);
        }
    }
    EXPECT_EQ(updates, (std::vector<std::string>{"early.Update", "first.Update", "second.Update", "late.Update"}));
}

TEST_F(LifecycleTest, ObjectsCreatedAndDestroyedDuringCallbacks) {
    GameObject* host = GameObject::Create("host");
    Recorder* spawner = AddRecorder(host, "spawner");
    Recorder* victim = AddRecorder(GameObject::Create("victim"), "victim");
    Ref<GameObject> spawned;
    Ref<Recorder> victimRef(victim);
    spawner->onUpdate = [&](Recorder&) {
        // Acts only in the first frame. In the second, spawned is set, so the spawner only records
        // its hooks.
        if (!spawned) {
            GameObject* made = GameObject::Create("made");
            AddRecorder(made, "made");
            spawned = made;
            // Destroying a later behaviour of the same phase now keeps it from running.
            DestroyImmediate(victimRef->GetGameObject());
        }
    };
    engine.Tick(OneStep);
    std::vector<std::string> expectedTail = {"spawner.Update",   "made.Awake", "made.OnEnable",      "victim.OnDisable",
                                             "victim.OnDestroy", "made.Start", "spawner.LateUpdate", "made.LateUpdate"};
    // Only the last eight events matter; the waking, starting and fixed step of the first two
    // objects come before them. Neither victim.Update nor made.Update is among the eight: the
    // victim died before its turn, and the new object came too late for this Update phase.
    std::vector<std::string> tail(events.end() - static_cast<std::ptrdiff_t>(expectedTail.size()), events.end());
    EXPECT_EQ(tail, expectedTail) << "a behaviour made during Update starts before the LateUpdate of that frame";
    EXPECT_FALSE(victimRef);
    events.clear();
    engine.Tick(OneStep);
    EXPECT_EQ(events, (std::vector<std::string>{"spawner.FixedUpdate", "made.FixedUpdate", "spawner.Update",
                                                "made.Update", "spawner.LateUpdate", "made.LateUpdate"}));
}

TEST_F(LifecycleTest, DestroyingAHierarchyDisablesAllBeforeDestroyingAny) {
    GameObject* root = GameObject::Create("root");
    GameObject* child = GameObject::Create("child", root->GetTransform());
    AddRecorder(root, "root");
    AddRecorder(child, "child");
    GameObject* asleep = GameObject::Create("asleep", root->GetTransform());
    asleep->SetActive(false);
    // Under an inactive object the recorder never wakes, so it must leave no trace in the list.
    AddRecorder(asleep, "asleep");
    events.clear();
    DestroyImmediate(root);
    // Two passes from parent to child: first OnDisable for the whole tree, then OnDestroy. In its
    // OnDisable a script can therefore still reach objects that have not been destroyed.
    EXPECT_EQ(events,
              (std::vector<std::string>{"root.OnDisable", "child.OnDisable", "root.OnDestroy", "child.OnDestroy"}))
        << "a component that never woke gets no OnDestroy";
}

TEST_F(LifecycleTest, DestroyInsideOnDisableOfTheSameTreeIsSafe) {
    GameObject* root = GameObject::Create("root");
    GameObject* child = GameObject::Create("child", root->GetTransform());
    Recorder* r = AddRecorder(root, "root");
    AddRecorder(child, "child");
    Ref<GameObject> childRef(child);
    // Destroys the child while the destruction of its parent is under way, so the outer pass meets
    // an object that is already gone. The count below shows that its OnDestroy ran once and not
    // twice.
    r->onDisable = [&](Recorder&) { DestroyImmediate(childRef.Get()); };
    DestroyImmediate(root);
    EXPECT_FALSE(childRef);
    EXPECT_EQ(std::count(events.begin(), events.end(), "child.OnDestroy"), 1);
}

TEST_F(LifecycleTest, ExceptionInAScriptIsLoggedAndTheFrameGoesOn) {
    GameObject* go = GameObject::Create("go");
    Recorder* bad = AddRecorder(go, "bad");
    AddRecorder(go, "good");
    bad->onUpdate = [](Recorder&) { throw std::runtime_error("boom"); };
    engine.Tick(OneStep);
    // "good" was added after "bad" and so updates after it: its entry shows that the rest of the
    // phase ran. The LateUpdate of "bad" shows that the thrower itself was not switched off.
    EXPECT_NE(std::find(events.begin(), events.end(), "good.Update"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "bad.LateUpdate"), events.end());
}

TEST_F(LifecycleTest, DelayedDestroyUsesGameTime) {
    GameObject* go = GameObject::Create("go");
    Ref<GameObject> ref(go);
    Destroy(go, 0.1f);
    for (int i = 0; i < 6; ++i) {
        engine.Tick(0.015);
    }
    EXPECT_TRUE(ref) << "0.09 s of game time is not yet 0.1 s";
    Time::SetTimeScale(0.0f);
    engine.Tick(1.0);
    EXPECT_TRUE(ref) << "paused game time does not advance the delay";
    Time::SetTimeScale(1.0f);
    // The 0.09 s gathered before the pause plus this 0.015 s make 0.105 s, which passes the delay
    // of 0.1 s. The paused second in between added nothing.
    engine.Tick(0.015);
    EXPECT_FALSE(ref);
}

} // namespace
} // namespace ob
