#pragma once

#include "app/GameSetup.h"
#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"
#include "support/VehicleTestReset.h"

#include <memory>

namespace ob::test {

// The game registered on a fresh engine that draws into `window`, with the input's screen its size
// and the vehicle state earlier tests left behind cleared first.
struct GameOnScreen {
    explicit GameOnScreen(Window& window) {
        Physics::World();
        engine.AddModule(std::make_unique<RenderSystem>(&window));
        Input::SetScreenSize({static_cast<float>(window.Width()), static_cast<float>(window.Height())});
        app::RegisterGame(engine);
    }
    GameOnScreen(const GameOnScreen&) = delete;
    GameOnScreen& operator=(const GameOnScreen&) = delete;

private:
    // Cleared before the engine is made.
    bool cleared = (ResetVehicleState(), true);

public:
    Engine engine;
};

} // namespace ob::test
