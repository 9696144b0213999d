/*
 * Drives the boot path from GameStartup::Start through the splash to the menu, tick by tick, and
 * checks timing, fades, the error line and the order of the start-up phases. Boot registers the
 * scenes and notes when the splash load began and when the menu was loaded; SlowMenu delays the
 * menu's build or holds it back. Start only sets things going: the scenes load in the ticks that
 * follow, so a test has to tick before it looks for a SceneLoader. The last test drives
 * SceneTracker through plain scene loads instead.
 */
#include "CoreTestSupport.h"

#include "core/BootScenes.h"
#include "core/GameStartup.h"
#include "core/MapDownloadCache.h"
#include "core/OnlineServices.h"
#include "core/SceneLoader.h"
#include "core/SceneTracker.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Text.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A power of two, so that the fades' sums of frame steps are exact.
constexpr double Frame = 1.0 / 32.0;

// A menu whose build takes `seconds` of game time from its first build step (never, while `hold`).
struct SlowMenu {
    double seconds = 0.0;
    // Overrides `seconds`. Once cleared, the elapsed time counts again, so an overdue build
    // finishes in its next step.
    bool hold = false;
    double firstStep = -1.0;
    double readyAt = -1.0;
};

struct Boot : core_test::CoreFixture {
    // The parameter is moved into the member of the same name, so the body has to say this->menu;
    // the bare name is the emptied parameter. Null picks the placeholder menu, which has no delay.
    explicit Boot(std::shared_ptr<SlowMenu> menu = nullptr) : menu(std::move(menu)) {
        ob::SceneManager& scenes = engine.Scenes();
        BootScenes::RegisterBoot(scenes);
        if (this->menu) {
            // The build function is called again until it returns 1; 0.5 only reports progress. It
            // shares ownership of the struct with the test, which can thus change `hold` while the
            // scene is loading.
            scenes.RegisterSteppedScene("menu", [slow = this->menu](ob::Scene& scene) {
                double now = ob::Time::GameTimeAsDouble();
                if (slow->firstStep < 0.0) {
                    slow->firstStep = now;
                }
                if (slow->hold || now - slow->firstStep < slow->seconds) {
                    return 0.5f;
                }
                BootScenes::BuildPlaceholderMenu(scene);
                slow->readyAt = now;
                return 1.0f;
            });
        } else {
            BootScenes::RegisterPlaceholderMenu(scenes);
        }
        watch = scenes.sceneLoaded.ConnectScoped([this](ob::Scene& scene, ob::LoadSceneMode) {
            if (scene.GetName() == "menu") {
                menuActivatedAt = ob::Time::GameTimeAsDouble();
            }
        });
    }

    // Ticks until the menu is active or `limit` seconds have passed; notes when the splash began.
    void RunUntilMenu(double limit) {
        // The limit counts the seconds ticked in this call, so successive calls add up. Once the
        // menu has loaded, a call returns without ticking.
        for (double t = 0.0; t < limit && menuActivatedAt < 0.0; t += Frame) {
            engine.Tick(Frame);
            // The loader goes with the boot scene and its start time is negative until the load
            // begins, so the time is copied out while it can be read.
            if (SceneLoader* loader = Loader(); loader != nullptr && loader->LoadStartedAt() >= 0.0) {
                splashStartedAt = loader->LoadStartedAt();
            }
        }
    }
    SceneLoader* Loader() { return ob::FindObjectOfType<SceneLoader>(); }
    std::string ActiveScene() { return engine.Scenes().GetActiveScene()->GetName(); }

    std::shared_ptr<SlowMenu> menu;
    ob::ScopedConnection watch;
    double menuActivatedAt = -1.0;
    double splashStartedAt = -1.0;
};

TEST(SceneLoaderTest, BootTimeline) {
    struct Case {
        const char* name;
        double menuBuildSeconds;
        // Menu activation, game seconds after the splash began.
        double activation;
    };
    // The fades end at 2.5 s. A menu ready at 2.75 s is still under 3 s, so the extra second runs
    // to 3.75 s and the fade-out to 4.75 s; one ready at 5 s is past that mark and is activated at
    // 6 s.
    const std::vector<Case> cases = {
        // Fades of 1 + 1.5 s, one more second because less than 3 s had passed, 1 s fade-out.
        {"menu ready at once", 0.0, 4.5},
        {"menu ready before 3 s still gets the extra second", 2.75, 2.75 + 1.0 + 1.0},
        {"a slow load goes from 90 % straight to the fade-out", 5.0, 5.0 + 1.0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto menu = std::make_shared<SlowMenu>();
        menu->seconds = test.menuBuildSeconds;
        Boot boot(menu);
        ASSERT_TRUE(GameStartup::Start(boot.engine, {}));
        boot.RunUntilMenu(30.0);
        ASSERT_GE(boot.menuActivatedAt, 0.0) << "the menu was activated";
        EXPECT_EQ(boot.ActiveScene(), "menu");
        // Steps begin on frame boundaries and the build's progress is seen the frame after it: two
        // frames of slack.
        EXPECT_NEAR(boot.menuActivatedAt - boot.splashStartedAt, test.activation, 2 * Frame);
    }
}

TEST(SceneLoaderTest, SplashAndLogoFadeThroughTheirCanvasGroups) {
    Boot boot;
    ASSERT_TRUE(GameStartup::Start(boot.engine, {}));
    SceneLoader* loader = nullptr;
    for (int frame = 0; frame < 4 && (loader == nullptr || loader->LoadStartedAt() < 0.0); ++frame) {
        boot.engine.Tick(Frame);
        loader = boot.Loader();
    }
    ASSERT_NE(loader, nullptr);
    // Handles, so that the loop sees the splash go with the boot scene.
    ob::Ref<ob::CanvasGroup> splash = loader->MainCanvasGroup;
    ob::Ref<ob::CanvasGroup> logo = loader->LogoCanvasGroup;
    ASSERT_TRUE(splash && logo);
    const double startedAt = loader->LoadStartedAt();
    ASSERT_GE(startedAt, 0.0);

    struct Sample {
        double at;
        float splash;
        // What the logo shows: its own alpha, times the splash's unless it ignores it.
        float logo;
        bool shown;
    };
    std::vector<Sample> samples;
    // Sampling comes before the tick, so the last sample shows the splash just before the menu
    // replaces it. The loop ends when the handles turn false; its 400 frames are 12.5 s, well past
    // the 4.5 s this boot takes.
    for (int frame = 0; frame < 400 && splash && logo; ++frame) {
        samples.push_back({ob::Time::GameTimeAsDouble() - startedAt, splash->alpha,
                           logo->alpha * (logo->ignoreParentGroups ? 1.0f : splash->alpha),
                           splash->GetGameObject()->ActiveInHierarchy() && logo->GetGameObject()->ActiveInHierarchy()});
        boot.engine.Tick(Frame);
    }
    ASSERT_GE(boot.menuActivatedAt, 0.0);

    struct Expected {
        const char* phase;
        double at;
        float splash;
        float logo;
    };
    // The logo's fade runs from 1 to 2.5 s, so at 1.75 s it is at 0.75 / 1.5 = 0.5. Both hold
    // until 3.5 s, and at 4 s the 1 s fade-out is halfway.
    const std::vector<Expected> expected = {
        {"splash fades in", 0.5, 0.5f, 0.0f},
        {"logo fades in over the splash", 1.75, 1.0f, 0.5f},
        {"both held for the extra second", 3.0, 1.0f, 1.0f},
        {"the logo fades out with the splash", 4.0, 0.5f, 0.5f},
    };
    for (const Expected& phase : expected) {
        SCOPED_TRACE(phase.phase);
        auto sample = std::min_element(samples.begin(), samples.end(), [&](const Sample& a, const Sample& b) {
            return std::abs(a.at - phase.at) < std::abs(b.at - phase.at);
        });
        ASSERT_NE(sample, samples.end());
        EXPECT_TRUE(sample->shown);
        // Two frames of slack, as for the timeline.
        EXPECT_NEAR(sample->splash, phase.splash, 2 * Frame);
        EXPECT_NEAR(sample->logo, phase.logo, 2 * Frame);
    }
    // A 1 s fade changes alpha by one Frame per tick, so the last sample may still be that far
    // from zero.
    EXPECT_LE(samples.back().splash, Frame) << "the splash's last frame is all but faded out";
    EXPECT_FALSE(splash) << "and the menu replaced it";
}

TEST(SceneLoaderTest, MenuFadesInFromTheSplash) {
    Boot boot;
    ASSERT_TRUE(GameStartup::Start(boot.engine, {}));
    boot.RunUntilMenu(30.0);
    auto* cover = ob::GameObject::Find("Canvas/Cover")->GetComponent<ob::CanvasGroup>();
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->GetGameObject()->ActiveInHierarchy());
    EXPECT_GT(cover->alpha, 0.9f) << "the menu starts black";
    EXPECT_FALSE(GameState::Application().LoadedFromLoader) << "the fade-in took the flag";
    bool blockedWhileDark = true;
    // 40 frames are 1.25 s. Each one is checked, because the final state alone would not show a
    // cover that let clicks through too early.
    for (int i = 0; i < 40; ++i) {
        boot.engine.Tick(Frame);
        if (cover->alpha >= 0.4f && !cover->blocksRaycasts) {
            blockedWhileDark = false;
        }
    }
    EXPECT_TRUE(blockedWhileDark) << "the cover catches input while it is dark";
    EXPECT_EQ(cover->alpha, 0.0f);
    EXPECT_FALSE(cover->blocksRaycasts);
    EXPECT_FALSE(PhysicsTimePolicy::ConfiguresLoadedScenes()) << "the menu's start reset the physics timing";
}

TEST(SceneLoaderTest, AMenuLoadThatNeverCompletesShowsAnErrorAndStillFinishes) {
    auto menu = std::make_shared<SlowMenu>();
    menu->hold = true;
    Boot boot(menu);
    // Without developer output the error would not be written, and the log check below would find
    // nothing.
    GameLog::EnableDeveloperOutput();
    ob::test::LogCapture log;
    ASSERT_TRUE(GameStartup::Start(boot.engine, {}));
    // The menu does not come, so the full 59 s are ticked. The next call brings the total to 61 s,
    // which puts the time-out between the two.
    boot.RunUntilMenu(59.0);
    EXPECT_FALSE(boot.Loader()->ShowsLoadError()) << "the time-out is generous";
    boot.RunUntilMenu(2.0);
    ASSERT_TRUE(boot.Loader()->ShowsLoadError());
    ob::GameObject* error = ob::GameObject::Find("Canvas/Splash/LoadError");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->ActiveInHierarchy()) << "the error line is shown";
    EXPECT_EQ(error->GetComponent<ob::Text>()->GetText(), SceneLoader::LoadErrorRu) << "in the settings language";
    EXPECT_TRUE(log.Contains("the menu could not be loaded", ob::LogLevel::Error));
    EXPECT_EQ(boot.ActiveScene(), "boot");

    // `seconds` is 0, so the next build step completes the load.
    menu->hold = false;
    // A quarter second is 8 frames: enough for the finished load to be noticed, yet shorter than
    // the 1 s fade-out, so the loader and the error object still exist for the checks.
    boot.RunUntilMenu(0.25);
    EXPECT_FALSE(boot.Loader()->ShowsLoadError());
    EXPECT_FALSE(error->ActiveSelf()) << "the error goes once the load completes";
    boot.RunUntilMenu(5.0);
    EXPECT_EQ(boot.ActiveScene(), "menu") << "a load that completes late still reaches the menu";
}

TEST(SceneLoaderTest, AMissingMenuSceneShowsTheErrorInsteadOfHanging) {
    core_test::CoreFixture fixture;
    BootScenes::RegisterBoot(fixture.engine.Scenes());
    ASSERT_TRUE(GameStartup::Start(fixture.engine, {}));
    fixture.Run(3.0, Frame);
    SceneLoader* loader = ob::FindObjectOfType<SceneLoader>();
    ASSERT_NE(loader, nullptr);
    EXPECT_TRUE(loader->ShowsLoadError());
}

// The callbacks put the state they find into their event text, so comparing one list checks both
// the order of the phases and what earlier phases had already done.
TEST(GameStartupTest, PhasesRunInOrder) {
    // Declared before `boot`, as are the two services, so that they outlive the engine; the
    // options hold only pointers to them.
    std::vector<std::string> events;
    struct Online : IOnlineServices {
        std::vector<std::string>& events;
        explicit Online(std::vector<std::string>& e) : events(e) {}
        void ActivateAnalytics() override { events.push_back("analytics"); }
        void StartPushMessaging() override {
            events.push_back(PhysicsTimePolicy::ConfiguresLoadedScenes() ? "push after scenes configured" : "push");
        }
    } online(events);
    struct Downloads : IMapDownloadCache {
        std::vector<std::string>& events;
        explicit Downloads(std::vector<std::string>& e) : events(e) {}
        void ClearUnfinishedDownloads() override {
            // Developer output is not enabled in this test, so a console that is already off shows
            // that logging was set up before this call.
            events.push_back(ob::Log::IsConsoleEnabled() ? "downloads" : "downloads with logging off");
        }
    } downloads(events);

    Boot boot;
    ob::ScopedConnection bootLoaded = boot.engine.Scenes().sceneLoaded.ConnectScoped(
        [&](ob::Scene& scene, ob::LoadSceneMode) { events.push_back(scene.GetName() + " loaded"); });
    // Differs from the default RU, so the reset callback can tell whether the state was renewed
    // before it ran.
    GameState::Settings().Language = "EN";
    GameStartupOptions options;
    options.registryResets.push_back([&] {
        events.push_back(GameState::Settings().Language == "RU" ? "registries after the state" : "registries");
    });
    options.onlineServices = &online;
    options.mapDownloadCache = &downloads;
    ASSERT_TRUE(GameStartup::Start(boot.engine, options));
    // No tick has happened yet, so no scene event may be in the list.
    EXPECT_EQ(events,
              (std::vector<std::string>{"registries after the state", "analytics", "downloads with logging off"}))
        << "phases 1 and 2 run before anything loads";
    boot.RunUntilMenu(30.0);
    EXPECT_EQ(events, (std::vector<std::string>{"registries after the state", "analytics", "downloads with logging off",
                                                "boot loaded", "push after scenes configured", "menu loaded"}));
}

TEST(SceneTrackerTest, IsSceneReloaded) {
    core_test::CoreFixture fixture;
    ob::SceneManager& scenes = fixture.engine.Scenes();
    for (const char* name : {"OblimarMap", "menu"}) {
        scenes.RegisterScene(name, [](ob::Scene&) {});
    }
    auto* tracker = ob::GameObject::Create("SceneTracker")->AddComponent<SceneTracker>();
    ASSERT_EQ(SceneTracker::Instance(), tracker);
    // Exists beside the first tracker when the loads begin; the count at the end requires that
    // only one is left.
    auto* late = ob::GameObject::Create("SceneTracker")->AddComponent<SceneTracker>();
    (void)late;

    struct Case {
        const char* load;
        bool reloaded;
    };
    // The cases share one tracker and depend on their order: a reload is expected only where the
    // name equals that of the case before, so the last OblimarMap, coming after menu, is not one.
    const std::vector<Case> cases = {
        {"OblimarMap", false}, // the very first load has no previous name
        {"OblimarMap", true},  // a map restart
        {"menu", false},
        {"OblimarMap", false},
    };
    for (const Case& test : cases) {
        scenes.LoadScene(test.load);
        fixture.engine.Tick(Frame);
        ASSERT_EQ(SceneTracker::Instance(), tracker) << "one tracker survives every scene change";
        EXPECT_EQ(tracker->CurrentSceneName(), test.load);
        EXPECT_EQ(tracker->IsSceneReloaded(), test.reloaded) << test.load;
    }
    EXPECT_EQ(ob::FindObjectsOfType<SceneTracker>().size(), 1u) << "a later tracker destroys itself";
}

} // namespace
