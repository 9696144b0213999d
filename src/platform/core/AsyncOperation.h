#pragma once

#include <functional>
#include <vector>

namespace ob {

// Progress of a long operation that completes on the main thread (scene loads and unloads).
// Routines can await a std::shared_ptr to one.
class AsyncOperation {
public:
    float Progress() const { return progress; }
    bool IsDone() const { return done; }
    // For scene loads: while false the load stops at 0.9 and the scene is not activated.
    bool AllowSceneActivation() const { return allowSceneActivation; }
    void SetAllowSceneActivation(bool value) { allowSceneActivation = value; }
    // Called once when the operation completes (at once when it already has).
    void OnCompleted(std::function<void(AsyncOperation&)> callback);

    // For the operation's producer.
    void SetProgress(float value) { progress = value; }
    void Complete();

private:
    float progress = 0.0f;
    bool done = false;
    bool allowSceneActivation = true;
    std::vector<std::function<void(AsyncOperation&)>> completed;
};

} // namespace ob
