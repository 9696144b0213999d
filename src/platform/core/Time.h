#pragma once

#include <cstdint>

namespace ob {

// The clocks of the running engine. Game time is scaled by the time scale and limited to
// MaximumDeltaTime per frame; unscaled time follows the frames' real deltas; real time since
// start-up is the sum of every real delta (so a manual clock drives all of them in tests).
// Inside a fixed step, DeltaTime and GameTime answer the fixed step's values.
// Times since start-up are doubles: a float holds a time of a day only to about 8 ms, coarser than
// a fixed step, so stamps of consecutive steps would stop being equal steps apart or even distinct.
// Deltas are floats.
namespace Time {

// Seconds of the current frame (or fixed step), scaled.
float DeltaTime();
float UnscaledDeltaTime();
// Game seconds since start-up.
double GameTime();
// The same as GameTime().
double GameTimeAsDouble();
// Seconds since start-up of the frames' real deltas, ignoring the time scale.
double UnscaledTime();
double RealtimeSinceStartup();
float FixedDeltaTime();
void SetFixedDeltaTime(float seconds);
// Game seconds of the latest fixed step; consecutive steps are exactly FixedDeltaTime() apart.
double FixedTime();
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
