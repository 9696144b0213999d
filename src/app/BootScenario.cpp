/*
 * Plays the game's start-up with fixed 1/60 s ticks and reports when the boot and menu scenes were
 * loaded. A listener on the scene manager records the times while the main loop ticks until the
 * menu appears, then a short settling period follows. A start-up that cannot begin or takes too
 * long throws, so no result is returned for it.
 */
#include "app/BootScenario.h"

#include "app/GameSetup.h"
#include "app/Scenarios.h"
#include "core/GameState.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace ob::app {

namespace {

constexpr double FrameSeconds = 1.0 / 60.0;
// The splash takes 4.5 s when the menu is ready at once; this leaves room for a slow machine.
constexpr double DefaultLimitSeconds = 120.0;
// After the menu's activation: its 1 s fade-in from black, and a little more.
constexpr double SettleSeconds = 1.5;

nlohmann::json RunBoot(ScenarioContext& context) {
    Engine& engine = context.engine;
    SceneManager& scenes = engine.Scenes();

    std::vector<std::string> loaded;
    double bootLoadedAt = -1.0;
    double menuActivatedAt = -1.0;
    // Connected before StartGame so that no scene load is missed. -1 means "not seen yet", and
    // only the first load of each scene sets its time; `loaded` keeps every load in order, repeats
    // included. The connection is scoped because the lambda refers to locals of this function.
    ScopedConnection watch = scenes.sceneLoaded.ConnectScoped([&](Scene& scene, LoadSceneMode) {
        loaded.push_back(scene.GetName());
        if (scene.GetName() == "boot" && bootLoadedAt < 0.0) {
            bootLoadedAt = Time::GameTimeAsDouble();
        }
        if (scene.GetName() == "menu" && menuActivatedAt < 0.0) {
            menuActivatedAt = Time::GameTimeAsDouble();
        }
    });

    if (!StartGame(engine)) {
        throw std::runtime_error("the game's start-up could not begin");
    }
    const double limit = context.seconds.value_or(DefaultLimitSeconds);
    double realSeconds = 0.0;
    // realSeconds adds up the deltas handed to Tick, not time on the wall clock. The default limit
    // of 120 s therefore allows about 7200 ticks, however long each one takes to compute.
    while (menuActivatedAt < 0.0) {
        if (realSeconds >= limit) {
            throw std::runtime_error("the menu was not activated within " + std::to_string(limit) +
                                     " s of the start-up (scenes loaded: " + std::to_string(loaded.size()) + ")");
        }
        engine.Tick(FrameSeconds);
        realSeconds += FrameSeconds;
    }
    for (double settled = 0.0; settled < SettleSeconds; settled += FrameSeconds) {
        engine.Tick(FrameSeconds);
    }

    // Read after the settling ticks, so it names the scene active at the end; with none active the
    // name is empty.
    Scene* active = scenes.GetActiveScene();
    return nlohmann::json{
        {"scenario", "boot"},
        {"scenes_loaded", loaded},
        {"boot_loaded_at", bootLoadedAt},
        {"menu_activated_at", menuActivatedAt},
        {"splash_seconds", menuActivatedAt - bootLoadedAt},
        {"loaded_from_loader", GameState::Application().LoadedFromLoader},
        {"frames", Time::FrameCount()},
        {"scene", active != nullptr ? active->GetName() : ""},
    };
}

} // namespace

void RegisterBootScenario() { Scenarios::Register("boot", &RunBoot); }

} // namespace ob::app
