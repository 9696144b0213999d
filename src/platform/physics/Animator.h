#pragma once

#include "platform/core/AnimationClip.h"
#include "platform/core/Behaviour.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

// When an Animator advances and how it moves what it animates.
enum class AnimatorUpdateMode : uint8_t {
    // In Update, writing transforms.
    Normal,
    // In the physics step (FixedUpdate): an object with its own Rigidbody is moved with MovePosition
    // and MoveRotation to the sampled pose, so bodies jointed to it are pushed along, not teleported.
    AnimatePhysics,
};

// A method named by a clip event, sent as a message (SendMessage) to the animator's object when the
// state's playing time passes `time` (seconds into the clip; 0 fires as the state starts, the clip's
// length as it ends).
struct AnimatorEvent {
    float time = 0.0f;
    std::string functionName;
};

// Plays one named state at a time on the hierarchy of `root` (else its own object). Each state plays a clip once and
// holds its last pose; its events fire in time order as the playing time passes them.
class Animator final : public Behaviour {
    OB_COMPONENT(Animator)

    Animator() = default;

    // Authored.
    AnimatorUpdateMode updateMode = AnimatorUpdateMode::Normal; // where it advances (see above)
    float speed = 1.0f;                                         // playing rate, 1 = the clip's own
    Ref<GameObject> root; // the object whose hierarchy the clips animate; none: this object

    // Adds (or replaces) the state `name` playing `clip`.
    void AddState(std::string name, std::shared_ptr<const AnimationClip> clip);
    // Adds an event to a state; false for an unknown state.
    bool AddEvent(std::string_view state, AnimatorEvent event);
    // Plays `state` from `normalizedTime` (0 the start, 1 the end) and samples it at once. Events at
    // or after that time fire as it plays (at once for those at the starting time). False for an
    // unknown state (nothing changes).
    bool Play(std::string_view state, float normalizedTime = 0.0f);
    // The state playing or last played; empty before the first Play.
    const std::string& CurrentState() const { return current; }
    // Normalised time of the current state, 0..1 (0 without one).
    float NormalizedTime() const;
    // A state is still advancing (not yet at its end).
    bool IsPlaying() const { return playing; }
    bool HasState(std::string_view state) const;

    void Update() override;
    void FixedUpdate() override;

private:
    struct State {
        std::string name;
        std::shared_ptr<const AnimationClip> clip;
        std::vector<AnimatorEvent> events; // in time order
    };
    State* Find(std::string_view name);
    void Advance(float deltaSeconds);
    void Apply();
    void FireEvents(float fromTime, float toTime, bool includeFrom);

    std::vector<State> states;
    std::string current;  // the state playing or last played
    float time = 0.0f;    // seconds into the current state's clip
    bool playing = false; // the current state has not reached its end
};

} // namespace ob
