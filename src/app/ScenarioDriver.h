#pragma once

#include "platform/core/Engine.h"
#include "platform/input/KeyCode.h"

#include <chrono>
#include <functional>
#include <string>

namespace ob {
class GameObject;
}

namespace ob::app {

// Plays a scenario as a player would: frame by frame at 60 frames a second, clicking and pressing
// through the real input path, and giving up with the stage it was in once `limitSeconds` of game
// time have passed (so a stuck run fails instead of hanging). What a stage waits for may run in real
// time on other threads or processes (a request, a name look-up, a bundle load), while headless
// frames race through game time, so giving up also needs min(limit, RealFloorSeconds) of real time.
class ScenarioDriver {
public:
    static constexpr double FrameSeconds = 1.0 / 60.0;
    static constexpr double RealFloorSeconds = 60.0;

    ScenarioDriver(Engine& engine, std::string run, double limitSeconds)
        : engine(engine), run(std::move(run)), limitSeconds(limitSeconds),
          startedAt(std::chrono::steady_clock::now()) {}

    void Frame();
    // Frames until `done` holds; `what` names the stage for the give-up message.
    void Until(const std::string& what, const std::function<bool()>& done);
    // Frames for `duration` seconds, `each` after every one.
    void Frames(double duration, const std::function<void()>& each = {});
    // Frames until `done` holds or `seconds` of game time and min(seconds, RealFloorSeconds) of real
    // time have passed; whether `done` holds.
    bool WaitFor(double seconds, const std::function<bool()>& done);
    // A click where a player would click: the middle of the widget, through the pointer events.
    void Click(GameObject& widget);
    void Press(KeyCode key);
    std::string ActiveScene() const;
    // Starts the game with keyboard and mouse as the stored controls, waits for the menu and its
    // fade, and clicks Play.
    void PlayFromMenu();

    // Game time played so far (s).
    double seconds = 0.0;

private:
    Engine& engine;
    std::string run;
    // Real seconds since `since`.
    static double RealSince(std::chrono::steady_clock::time_point since);

    double limitSeconds;
    std::chrono::steady_clock::time_point startedAt;
    std::string stage = "start-up";
};

} // namespace ob::app
