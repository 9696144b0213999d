#pragma once

#include "platform/core/Behaviour.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

class GameObject;

// How a clip's playing time maps to its curves once it passes the clip's end.
enum class WrapMode : uint8_t {
    // The clip's own mode; a clip whose mode is Default plays Once.
    Default,
    // Plays to the end and stops there; the last pose stays shown.
    Once,
    Loop,
    PingPong,
    // Holds the last pose and keeps playing until stopped.
    ClampForever,
};

struct Keyframe {
    float time = 0.0f;
    float value = 0.0f;
};

// A float over time: straight lines between keys, the first and last values held outside them.
class AnimationCurve {
public:
    AnimationCurve() = default;
    // Keys are sorted by time.
    explicit AnimationCurve(std::vector<Keyframe> keys);
    static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);

    // 0 for a curve without keys.
    float Evaluate(float time) const;
    const std::vector<Keyframe>& Keys() const { return keys; }
    // Time of the last key (0 without keys).
    float Length() const { return keys.empty() ? 0.0f : keys.back().time; }

private:
    std::vector<Keyframe> keys;
};

// Writes one sampled value into the object a curve is bound to.
using AnimatedPropertySetter = std::function<void(GameObject& target, float value)>;

// A named clip of keyframed float properties of an object hierarchy. Clips are shared, immutable
// once built, and hold no playback state (that is AnimationState's).
class AnimationClip {
public:
    explicit AnimationClip(std::string name, WrapMode wrapMode = WrapMode::Default);

    const std::string& GetName() const { return name; }
    WrapMode GetWrapMode() const { return wrapMode; }
    // Seconds: the explicit length if one was set, else the latest key of any curve.
    float Length() const;
    void SetLength(float seconds) { explicitLength = seconds; }

    // Binds a curve to a built-in property of the object at `path` below the animated object ("" is
    // that object itself, "A/B" walks children by name): "localPosition.x|y|z", "localScale.x|y|z"
    // or "localEulerAngles.x|y|z" (degrees; the other two angles are kept) of its transform, or "active" (a value above
    // 0.5 shows the object). Throws std::invalid_argument for any other property name.
    void SetCurve(std::string path, std::string_view property, AnimationCurve curve);
    // Binds a curve to any other property, written by `setter`.
    void SetCurve(std::string path, AnimationCurve curve, AnimatedPropertySetter setter);

    // Applies every curve to the hierarchy under `root` at the playing time `time`, wrapped by
    // `mode` (Default: the clip's own). Curves whose object is missing are skipped.
    void SampleAnimation(GameObject& root, float time, WrapMode mode = WrapMode::Default) const;
    // The paths of the objects the curves write, each once, in the order first bound.
    std::vector<std::string> BoundPaths() const;
    // The clip's own mode with Default resolved to Once.
    WrapMode EffectiveWrapMode(WrapMode mode = WrapMode::Default) const;
    // The time on the curves for a playing time: Loop repeats, PingPong goes back and forth, the
    // other modes clamp to [0, length].
    static float WrapTime(float time, float length, WrapMode mode);

private:
    enum class Target : uint8_t { LocalPosition, LocalScale, LocalEulerAngles, Active, Custom };
    struct Binding {
        std::string path;
        Target target;
        int axis;
        AnimationCurve curve;
        AnimatedPropertySetter setter;
    };
    std::string name;
    WrapMode wrapMode;
    float explicitLength = -1.0f;
    std::vector<Binding> bindings;
};

// The playback state of one clip in an Animation.
class AnimationState {
public:
    AnimationState(std::string name, std::shared_ptr<const AnimationClip> clip);

    const std::string& GetName() const { return name; }
    const AnimationClip& GetClip() const { return *clip; }
    float Length() const { return clip->Length(); }
    // The clip's mode unless the state sets its own.
    WrapMode EffectiveWrapMode() const { return clip->EffectiveWrapMode(wrapMode); }
    // Loop and PingPong never end by themselves.
    bool Loops() const;

    // Playing position in seconds (may pass the clip's length; sampling wraps it).
    float time = 0.0f;
    // Rate at which the owning Animation advances `time` in game time; 0 leaves it to the caller.
    float speed = 1.0f;
    // Only enabled states with a weight above 0 are sampled; later states win (no blending).
    float weight = 0.0f;
    bool enabled = false;
    WrapMode wrapMode = WrapMode::Default;

private:
    std::string name;
    std::shared_ptr<const AnimationClip> clip;
};

// Plays named clips on its object's hierarchy in game time: each enabled state with a speed advances
// in Update and is sampled; a state that plays Once stops at its clip's end. Code that drives states
// itself (real-time interface animation) sets their speed to 0 and calls Sample.
class Animation final : public Behaviour {
    OB_COMPONENT(Animation)

    Animation() = default;

    // Plays the default clip when the component starts.
    bool playAutomatically = true;

    // Adds a state named `name` (the clip's name when empty); a state of that name is replaced.
    void AddClip(std::shared_ptr<const AnimationClip> clip, std::string name = {});
    // Sets the default clip, adding it when it has no state yet.
    void SetClip(std::shared_ptr<const AnimationClip> clip);
    // The default clip's state; null when there is none.
    AnimationState* DefaultState();
    // Null for an unknown name.
    AnimationState* GetState(std::string_view name);
    // Every state, in the order added; addresses stay valid while the component lives.
    std::deque<AnimationState>& States() { return states; }
    int GetClipCount() const { return static_cast<int>(states.size()); }

    // Plays the default clip; false when there is none.
    bool Play();
    // Stops every other state and plays this one from the start unless it is already playing;
    // false (nothing changes) for an unknown name.
    bool Play(std::string_view name);
    // Disables every state and puts it back to the start (the pose shown stays until sampled).
    void Stop();
    void Stop(std::string_view name);
    // Puts every state back to the start.
    void Rewind();
    void Rewind(std::string_view name);
    // Applies every enabled state at its current time now.
    void Sample();
    bool IsPlaying() const;

    void Start() override;
    void Update() override;

private:
    std::string defaultClip;
    std::deque<AnimationState> states;
};

} // namespace ob
