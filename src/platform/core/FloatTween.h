#pragma once

#include <functional>

namespace ob {

// A float faded from one value to another over a time with a quadratic ease in and out. The owner
// advances it (Tick) from its own frame work, so a tween never outlives what it writes; Kill stops it
// where it is, and a tween that reaches its end ends itself.
class FloatTween {
public:
    using Setter = std::function<void(float)>;

    // Starts a fade from `from` to `to` over `durationSeconds` (0 or less: straight to `to` on the next
    // Tick), replacing any fade under way. `setter` receives every value.
    void Start(float from, float to, float durationSeconds, Setter setter);
    // Advances by `deltaSeconds` and writes the value; nothing while not running.
    void Tick(float deltaSeconds);
    // Stops the fade; the last value written stays.
    void Kill();
    bool IsActive() const { return active; }
    float Target() const { return to; }

    // Quadratic ease in and out of t in 0..1 (clamped).
    static float EaseInOutQuad(float t);

private:
    float from = 0.0f;     // value at the start
    float to = 0.0f;       // value at the end
    float duration = 0.0f; // seconds
    float elapsed = 0.0f;  // seconds since the start
    bool active = false;   // a fade is under way
    Setter setter;
};

} // namespace ob
