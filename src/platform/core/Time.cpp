/*
 * Answers time queries from a single Clock: the running engine's, or a function-local idle one
 * when no engine instance exists, so callers need no check of their own. The setters write to
 * whichever clock is current at that moment, so a value set without an engine lands in the idle
 * clock.
 */
#include "platform/core/Time.h"

#include "platform/core/Engine.h"

namespace ob::Time {
namespace {
Clock& Current() {
    static Clock idle;
    return Engine::HasInstance() ? Engine::Instance().GetClock() : idle;
}
} // namespace

float DeltaTime() { return Current().deltaTime; }
float UnscaledDeltaTime() { return Current().unscaledDeltaTime; }
double GameTime() {
    const Clock& c = Current();
    return c.inFixedStep ? c.fixedTime : c.gameTime;
}
double GameTimeAsDouble() { return GameTime(); }
double UnscaledTime() { return Current().unscaledTime; }
double RealtimeSinceStartup() { return Current().realtime; }
float FixedDeltaTime() { return Current().fixedDeltaTime; }
void SetFixedDeltaTime(float seconds) {
    // Steps of 0.0001 s or less, and NaN, are ignored and the old step stays.
    if (seconds > 0.0001f) {
        Current().fixedDeltaTime = seconds;
    }
}
double FixedTime() { return Current().fixedTime; }
float TimeScale() { return Current().timeScale; }
// Negative values and NaN fail the comparison and become 0.
void SetTimeScale(float scale) { Current().timeScale = scale > 0.0f ? scale : 0.0f; }
float MaximumDeltaTime() { return Current().maximumDeltaTime; }
void SetMaximumDeltaTime(float seconds) {
    if (seconds > 0.0f) {
        Current().maximumDeltaTime = seconds;
    }
}
uint64_t FrameCount() { return Current().frameCount; }
uint64_t FixedStepCount() { return Current().fixedStepCount; }
bool InFixedTimeStep() { return Current().inFixedStep; }

} // namespace ob::Time
