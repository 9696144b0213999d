#pragma once

#include "platform/core/AnimationClip.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

#include <string_view>
#include <vector>

// Plays interface animation clips in real time, so that panels and notices keep moving while the
// game is slowed down, stopped or paused. One per scene with animated interface elements; reach it
// through AnimationControllerProvider. Every operation ignores a null animation component.
class UnscaledTimeAnimationController final : public ob::Behaviour {
    OB_COMPONENT(UnscaledTimeAnimationController)

    // One clip being played.
    struct AnimationStateData {
        // Owned by AnimationComponent; valid while it lives.
        ob::AnimationState* State = nullptr;
        // Playback position, seconds.
        float CurrentTime = 0.0f;
        float Speed = 1.0f;
        // Position (seconds) at which playback pauses once, for HoldRemaining of real time.
        float HoldAt = 0.0f;
        float HoldRemaining = 0.0f;
        ob::Ref<ob::Animation> AnimationComponent;
        bool finalFrameDisplayed = false;
    };

    UnscaledTimeAnimationController() = default;
    // A copy starts fresh: the states it would track belong to the original's components.
    UnscaledTimeAnimationController(const UnscaledTimeAnimationController& other);

    // Plays the clip `clipName` of `animation` at `speed` from its state's current time; with
    // holdDuration > 0 it pauses that long (real time) at holdAt (clamped to the clip; a negative
    // holdAt holds at the start). A component already playing here is stopped and rewound first;
    // an unknown clip plays nothing.
    void Play(ob::Animation* animation, std::string_view clipName, float speed = 1.0f, float holdAt = -1.0f,
              float holdDuration = 0.0f);
    // Stops tracking and disables every state of the component, leaving the current pose.
    void Stop(ob::Animation* animation);
    // As Stop, then shows the first frame of the component's default clip.
    void StopAndRewind(ob::Animation* animation);
    // An entry of the component is tracked and its state is enabled.
    bool HasActiveAnimation(ob::Animation* animation) const;

    void Update() override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationPause(bool paused) override;

    // The real-time step used by the last update.
    float unscaledDeltaTime = 0.0f;

private:
    void RemoveEntries(ob::Animation* animation);

    bool _skipFirstUpdate = true;
    // The first update after regaining focus reuses the previous step instead of the time away.
    bool _skipFrame = false;
    std::vector<AnimationStateData> _activeAnimations;
};

// Finds the scene's animation controller for code that animates interface elements.
class AnimationControllerProvider {
public:
    // The cached controller, else the first one in the loaded scenes (cached); null when none.
    static UnscaledTimeAnimationController* AnimationController();

    AnimationControllerProvider() = delete;

private:
    static ob::Ref<UnscaledTimeAnimationController> _animationController;
};
