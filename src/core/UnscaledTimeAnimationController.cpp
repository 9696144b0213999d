/*
 * Advances animation clips by hand. Play sets a clip's state to speed 0 and adds it to a list;
 * Update moves each listed position by the unscaled frame time, writes it to the state and samples
 * the pose. An entry leaves the list when it is stopped, its component is gone, its state is
 * disabled or its final pose has been shown.
 */
#include "core/UnscaledTimeAnimationController.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"

#include <algorithm>

namespace {
// Far enough past any clip's end that sampling shows its final pose whatever its keys.
constexpr float FinalFrameMargin = 100.0f;
} // namespace

UnscaledTimeAnimationController::UnscaledTimeAnimationController(const UnscaledTimeAnimationController& other)
    : ob::Behaviour(other) {}

void UnscaledTimeAnimationController::Play(ob::Animation* animation, std::string_view clipName, float speed,
                                           float holdAt, float holdDuration) {
    if (animation == nullptr) {
        return;
    }
    bool tracked = std::any_of(_activeAnimations.begin(), _activeAnimations.end(),
                               [&](const AnimationStateData& e) { return e.AnimationComponent == animation; });
    if (tracked) {
        // Happens before the clip is looked up, so an unknown name still stops what was playing.
        StopAndRewind(animation);
    }
    ob::AnimationState* state = animation->GetState(clipName);
    if (state == nullptr) {
        return;
    }
    // At speed 0 the state does not advance by itself as well; Update alone moves its time.
    state->speed = 0.0f;
    state->enabled = true;
    state->weight = 1.0f;
    AnimationStateData entry;
    entry.State = state;
    entry.CurrentTime = state->time;
    entry.Speed = speed;
    entry.HoldAt = holdAt < 0.0f ? 0.0f : std::min(holdAt, state->Length());
    entry.HoldRemaining = std::max(holdDuration, 0.0f);
    entry.AnimationComponent = animation;
    _activeAnimations.push_back(entry);
    animation->Sample();
}

void UnscaledTimeAnimationController::RemoveEntries(ob::Animation* animation) {
    std::erase_if(_activeAnimations, [&](const AnimationStateData& e) {
        if (e.AnimationComponent != animation) {
            return false;
        }
        e.State->enabled = false;
        return true;
    });
}

void UnscaledTimeAnimationController::Stop(ob::Animation* animation) {
    if (animation == nullptr) {
        return;
    }
    RemoveEntries(animation);
    // States that were never tracked here may be enabled too, so the loop goes over all of them.
    for (ob::AnimationState& state : animation->States()) {
        state.enabled = false;
    }
}

void UnscaledTimeAnimationController::StopAndRewind(ob::Animation* animation) {
    if (animation == nullptr) {
        return;
    }
    Stop(animation);
    animation->Rewind();
    // Sampling between Play and Stop applies the rewound pose, and Stop then keeps the component
    // from playing on by itself.
    animation->Play();
    animation->Sample();
    animation->Stop();
}

bool UnscaledTimeAnimationController::HasActiveAnimation(ob::Animation* animation) const {
    if (animation == nullptr) {
        return false;
    }
    return std::any_of(_activeAnimations.begin(), _activeAnimations.end(), [&](const AnimationStateData& e) {
        return e.AnimationComponent == animation && e.State->enabled;
    });
}

void UnscaledTimeAnimationController::Update() {
    // Clips played before the first update do not advance by that frame's step.
    if (_skipFirstUpdate) {
        _skipFirstUpdate = false;
        return;
    }
    if (_skipFrame) {
        _skipFrame = false;
    } else {
        unscaledDeltaTime = ob::Time::UnscaledDeltaTime();
    }
    // From the last entry to the first, so removing one leaves the rest in place; sampling may run
    // code that plays or stops animations, so the bounds are checked at every entry.
    for (size_t i = _activeAnimations.size(); i-- > 0;) {
        if (i >= _activeAnimations.size()) {
            continue;
        }
        AnimationStateData& entry = _activeAnimations[i];
        ob::Animation* animation = entry.AnimationComponent.Get();
        if (animation == nullptr || !entry.State->enabled) {
            _activeAnimations.erase(_activeAnimations.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        float dt = unscaledDeltaTime;
        // The speed test keeps the division below from dividing by zero; a clip that does not move
        // forward never holds.
        if (entry.HoldRemaining > 0.0f && entry.Speed > 0.0f) {
            // At position 0.9 with a hold at 1.0, speed 1, a step of 0.3 and 0.5 s to hold, 0.1 s
            // is played and 0.2 s held. The clip stands at 1.0 with 0.3 s of hold left.
            float untilHold = std::max((entry.HoldAt - entry.CurrentTime) / entry.Speed, 0.0f);
            float held = std::min(std::max(dt - untilHold, 0.0f), entry.HoldRemaining);
            entry.HoldRemaining -= held;
            dt -= held;
        }
        entry.CurrentTime += dt * entry.Speed;
        float length = entry.State->Length();
        // A looping clip stays in this branch, its position growing past its length, until
        // something stops it.
        if (entry.CurrentTime < length || entry.State->Loops()) {
            entry.State->time = entry.CurrentTime;
            animation->Sample();
        } else if (!entry.finalFrameDisplayed) {
            entry.CurrentTime = length + FinalFrameMargin;
            entry.State->time = entry.CurrentTime;
            // Set before Sample, because code run by sampling may change the list and leave the
            // reference dangling; neither branch touches the entry after sampling.
            entry.finalFrameDisplayed = true;
            animation->Sample();
        } else {
            // Reached one update after the final pose, so the entry lasts through the frame that
            // shows it.
            _activeAnimations.erase(_activeAnimations.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void UnscaledTimeAnimationController::OnApplicationFocus(bool focused) {
    if (focused) {
        _skipFrame = true;
    }
}

void UnscaledTimeAnimationController::OnApplicationPause(bool paused) {
    if (!paused) {
        _skipFrame = true;
    }
}

ob::Ref<UnscaledTimeAnimationController> AnimationControllerProvider::_animationController;

UnscaledTimeAnimationController* AnimationControllerProvider::AnimationController() {
    if (!_animationController) {
        _animationController = ob::FindObjectOfType<UnscaledTimeAnimationController>();
    }
    return _animationController.Get();
}
