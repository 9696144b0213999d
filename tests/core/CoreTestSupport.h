#pragma once

#include "core/GameLog.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/PhysicsTimePolicy.h"
#include "core/PhysicsTransformSync.h"
#include "platform/audio/AudioListener.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace core_test {

// A fresh engine with the core's services in their start-up state, so tests do not see each other.
struct CoreFixture {
    CoreFixture() {
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        PhysicsTransformSync::ResetSession();
        ob::AudioListener::Reset();
        GameLog::Reset();
    }
    ~CoreFixture() {
        PhysicsTimePolicy::ResetSession();
        GameLog::Reset();
        ob::Log::SetConsoleEnabled(true);
        ob::Log::SetMinimumLevel(ob::LogLevel::Info);
    }
    // Ticks whole frames of `frameSeconds` until `seconds` of real time have passed.
    void Run(double seconds, double frameSeconds) {
        for (double t = 0.0; t + 1e-9 < seconds; t += frameSeconds) {
            engine.Tick(frameSeconds);
        }
    }

    ob::Engine engine;
};

} // namespace core_test
