#pragma once

#include <cstdint>

namespace ob {

// The clocks of the running engine. Game time is scaled by the time scale and limited to
// MaximumDeltaTime per frame; unscaled time follows the frames' real deltas; real time since
// start-up is the sum of every real delta (so a manual clock drives all of them in tests).
// Inside a fixed step, DeltaTime and GameTime answer the fixed step's values.
namespace Time {

float DeltaTime();
float UnscaledDeltaTime();
// Game seconds since start-up.
float GameTime();
double GameTimeAsDouble();
float UnscaledTime();
double RealtimeSinceStartup();
float FixedDeltaTime();
void SetFixedDeltaTime(float seconds);
float FixedTime();
float TimeScale();
// Game code changes it only through its pause service.
void SetTimeScale(float scale);
float MaximumDeltaTime();
void SetMaximumDeltaTime(float seconds);
// Frames begun since start-up; the first frame is 1.
uint64_t FrameCount();
// Fixed steps run since start-up.
uint64_t FixedStepCount();
bool InFixedTimeStep();

} // namespace Time

// The state behind Time, owned by the engine.
struct Clock {
    double realtime = 0.0;
    double gameTime = 0.0;
    double unscaledTime = 0.0;
    double fixedTime = 0.0;
    double accumulator = 0.0;
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float fixedDeltaTime = 0.015f;
    float maximumDeltaTime = 0.06f;
    float timeScale = 1.0f;
    uint64_t frameCount = 0;
    uint64_t fixedStepCount = 0;
    bool inFixedStep = false;
};

} // namespace ob
