/*
 * Plays the engine one frame at a time and feeds it injected input. Waits, clicks and key presses
 * all go through Frame, which adds up game time and enforces the overall limit, so any of them can
 * throw. Only Until sets the stage named in that message, and the name stays until the next Until.
 */
#include "app/ScenarioDriver.h"

#include "app/GameSetup.h"
#include "core/PlaceholderMenu.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"
#include "platform/ui/RectTransform.h"

#include <algorithm>
#include <stdexcept>

namespace ob::app {

double ScenarioDriver::RealSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void ScenarioDriver::Frame() {
    engine.Tick(FrameSeconds);
    seconds += FrameSeconds;
    // Both clocks must run out: a limit of 120 s needs more than 120 s of game time and 60 s of
    // real time, a limit of 20 s needs more than 20 s of each.
    if (seconds > limitSeconds && RealSince(startedAt) > std::min(limitSeconds, RealFloorSeconds)) {
        throw std::runtime_error("the " + run + " did not finish within " + std::to_string(limitSeconds) + " s (" +
                                 stage + ")");
    }
}

void ScenarioDriver::Until(const std::string& what, const std::function<bool()>& done) {
    stage = what;
    while (!done()) {
        Frame();
    }
}

bool ScenarioDriver::WaitFor(double duration, const std::function<bool()>& done) {
    const auto since = std::chrono::steady_clock::now();
    const double floor = std::min(duration, RealFloorSeconds);
    // The condition is tested before the clocks, so one that already holds costs no frame and one
    // that comes true on the last frame still counts.
    for (double waited = 0.0; !done(); waited += FrameSeconds) {
        if (waited >= duration && RealSince(since) >= floor) {
            return false;
        }
        Frame();
    }
    return true;
}

void ScenarioDriver::Frames(double duration, const std::function<void()>& each) {
    for (double t = 0.0; t < duration; t += FrameSeconds) {
        Frame();
        if (each) {
            each();
        }
    }
}

void ScenarioDriver::Click(GameObject& widget) {
    Vector2 at = widget.GetComponent<RectTransform>()->WorldBounds().Center();
    Input::InjectMouseButton(0, true, at);
    Frame();
    // The release waits for a frame of its own, so that the engine sees the button down before it
    // goes up.
    Input::InjectMouseButton(0, false);
    Frame();
}

void ScenarioDriver::Press(KeyCode key) {
    Input::InjectKey(key, true);
    Frame();
    Input::InjectKey(key, false);
    Frame();
}

std::string ScenarioDriver::ActiveScene() const {
    Scene* active = engine.Scenes().GetActiveScene();
    return active != nullptr ? active->GetName() : std::string();
}

void ScenarioDriver::PlayFromMenu() {
    // The player's choice on the settings screen: keyboard and mouse.
    Prefs::SetInt("DRP_Controls", 4);
    if (!StartGame(engine)) {
        throw std::runtime_error("the game's start-up could not begin");
    }
    PlaceholderMenu* menu = nullptr;
    Until("waiting for the menu", [&] {
        // The menu is looked up afresh at every frame, because the scene can be active before the
        // object or its button is there.
        menu = ActiveScene() == "menu" ? FindObjectOfType<PlaceholderMenu>() : nullptr;
        return menu != nullptr && menu->playButton;
    });
    // The menu fades in from black; its cover takes the pointer until it has cleared.
    Frames(1.5);
    Click(*menu->playButton->GetGameObject());
}

} // namespace ob::app
