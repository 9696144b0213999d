/*
 * Evaluates keyframed float curves and writes their values into a hierarchy of game objects. A
 * clip holds bindings, each pairing a curve with an object path and a target, while an Animation
 * holds named states that carry the playing time, speed and weight. Update advances the enabled
 * states and then calls Sample, which hands each state's time to SampleAnimation; there it is
 * wrapped once for the whole clip before the curves are evaluated. Playback only reads clips, so
 * several states can share one.
 */
#include "platform/core/AnimationClip.h"

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"

#include <algorithm>
#include <stdexcept>

namespace ob {

AnimationCurve::AnimationCurve(std::vector<Keyframe> values) : keys(std::move(values)) {
    // The stable sort keeps keys of equal time in the order given, which makes a sudden step
    // possible: at the time of such an interior pair, Evaluate returns the later key's value.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
    return AnimationCurve({{timeStart, valueStart}, {timeEnd, valueEnd}});
}

float AnimationCurve::Evaluate(float time) const {
    if (keys.empty()) {
        return 0.0f;
    }
    if (time <= keys.front().time) {
        return keys.front().value;
    }
    if (time >= keys.back().time) {
        return keys.back().value;
    }
    // For a time strictly between the first and last keys this finds the first later key, so both
    // next and next - 1 exist. With keys (0, 10) and (2, 20), time 0.5 gives the fraction 0.25 and
    // the value 12.5.
    auto next =
        std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Keyframe& key) { return t < key.time; });
    const Keyframe& b = *next;
    const Keyframe& a = *(next - 1);
    float span = b.time - a.time;
    return span > 0.0f ? Mathf::LerpUnclamped(a.value, b.value, (time - a.time) / span) : b.value;
}

AnimationClip::AnimationClip(std::string clipName, WrapMode mode) : name(std::move(clipName)), wrapMode(mode) {}

float AnimationClip::Length() const {
    // Negative means that no length was set. Zero counts as a set length, and WrapTime then pins
    // every sample to time 0.
    if (explicitLength >= 0.0f) {
        return explicitLength;
    }
    float length = 0.0f;
    for (const Binding& binding : bindings) {
        length = std::max(length, binding.curve.Length());
    }
    return length;
}

void AnimationClip::SetCurve(std::string path, std::string_view property, AnimationCurve curve) {
    // Matches the prefix, a dot and one axis letter: "localScale.y" has 10 + 2 characters, the dot
    // at index 10, and gives 1. The size test comes first so that the index stays in range; -1
    // sends the chain below on to the next prefix.
    auto axisOf = [&](std::string_view prefix) {
        if (property.size() != prefix.size() + 2 || property.substr(0, prefix.size()) != prefix ||
            property[prefix.size()] != '.') {
            return -1;
        }
        char c = property.back();
        return c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : -1;
    };
    // Custom is only a starting value here: each branch below replaces it or throws, and a throw
    // leaves the clip's bindings as they were.
    Binding binding{std::move(path), Target::Custom, 0, std::move(curve), {}};
    if (int axis = axisOf("localPosition"); axis >= 0) {
        binding.target = Target::LocalPosition;
        binding.axis = axis;
    } else if (int scaleAxis = axisOf("localScale"); scaleAxis >= 0) {
        binding.target = Target::LocalScale;
        binding.axis = scaleAxis;
    } else if (int angleAxis = axisOf("localEulerAngles"); angleAxis >= 0) {
        binding.target = Target::LocalEulerAngles;
        binding.axis = angleAxis;
    } else if (property == "active") {
        binding.target = Target::Active;
    } else {
        throw std::invalid_argument("an animation clip cannot animate the property '" + std::string(property) + "'");
    }
    bindings.push_back(std::move(binding));
}

void AnimationClip::SetCurve(std::string path, AnimationCurve curve, AnimatedPropertySetter setter) {
    bindings.push_back({std::move(path), Target::Custom, 0, std::move(curve), std::move(setter)});
}

std::vector<std::string> AnimationClip::BoundPaths() const {
    std::vector<std::string> paths;
    for (const Binding& binding : bindings) {
        if (std::find(paths.begin(), paths.end(), binding.path) == paths.end()) {
            paths.push_back(binding.path);
        }
    }
    return paths;
}

WrapMode AnimationClip::EffectiveWrapMode(WrapMode mode) const {
    // The caller's mode wins, then the clip's own, then Once, so the result is never Default.
    if (mode == WrapMode::Default) {
        mode = wrapMode;
    }
    return mode == WrapMode::Default ? WrapMode::Once : mode;
}

float AnimationClip::WrapTime(float time, float length, WrapMode mode) {
    // Without a length there is no period to repeat over, only the pose at time 0.
    if (length <= 0.0f) {
        return 0.0f;
    }
    // With length 2, a playing time of 2.5 becomes 0.5 for Loop, 1.5 for PingPong and 2 for the
    // clamping modes.
    switch (mode) {
    case WrapMode::Loop:
        return Mathf::Repeat(time, length);
    case WrapMode::PingPong:
        return Mathf::PingPong(time, length);
    default:
        return Mathf::Clamp(time, 0.0f, length);
    }
}

void AnimationClip::SampleAnimation(GameObject& root, float time, WrapMode mode) const {
    // All curves share one wrapped time, so they stay in step; a curve shorter than the clip holds
    // its last value until the clip wraps.
    float at = WrapTime(time, Length(), EffectiveWrapMode(mode));
    // Setters may change the hierarchy, so each binding looks its object up again.
    Ref<GameObject> rootRef(&root);
    for (const Binding& binding : bindings) {
        // A setter may even destroy the root, and then the remaining bindings have nothing to
        // write to.
        if (!rootRef) {
            return;
        }
        Transform* transform = root.GetTransform();
        if (!binding.path.empty()) {
            transform = transform->Find(binding.path);
        }
        if (transform == nullptr) {
            continue;
        }
        float value = binding.curve.Evaluate(at);
        switch (binding.target) {
        case Target::LocalPosition: {
            // Only one axis is replaced and the rest is read back, so separate x, y and z curves
            // add up to one vector.
            Vector3 p = transform->GetLocalPosition();
            p[binding.axis] = value;
            transform->SetLocalPosition(p);
            break;
        }
        case Target::LocalScale: {
            Vector3 s = transform->GetLocalScale();
            s[binding.axis] = value;
            transform->SetLocalScale(s);
            break;
        }
        case Target::LocalEulerAngles: {
            Vector3 e = transform->GetLocalEulerAngles();
            e[binding.axis] = value;
            transform->SetLocalEulerAngles(e);
            break;
        }
        case Target::Active:
            // The curve is interpolated here too: with keys (0, 0) and (2, 1) the object turns
            // active just after time 1, not at the second key.
            transform->GetGameObject()->SetActive(value > 0.5f);
            break;
        case Target::Custom:
            if (binding.setter) {
                binding.setter(*transform->GetGameObject(), value);
            }
            break;
        }
    }
}

AnimationState::AnimationState(std::string stateName, std::shared_ptr<const AnimationClip> stateClip)
    : name(std::move(stateName)), clip(std::move(stateClip)) {}

bool AnimationState::Loops() const {
    WrapMode mode = EffectiveWrapMode();
    return mode == WrapMode::Loop || mode == WrapMode::PingPong;
}

void Animation::AddClip(std::shared_ptr<const AnimationClip> clip, std::string name) {
    if (!clip) {
        return;
    }
    if (name.empty()) {
        name = clip->GetName();
    }
    // Assigning over the state keeps its address and its place in the order, but time, speed,
    // weight and the enabled flag return to their defaults.
    if (AnimationState* existing = GetState(name)) {
        *existing = AnimationState(name, std::move(clip));
        return;
    }
    // Growing a deque at its end leaves references to its elements valid, which pointers returned
    // by GetState depend on.
    states.emplace_back(std::move(name), std::move(clip));
}

void Animation::SetClip(std::shared_ptr<const AnimationClip> clip) {
    if (!clip) {
        defaultClip.clear();
        return;
    }
    // The default is remembered by name. If a state of that name already exists, it keeps its own
    // clip and the one passed here is not added.
    defaultClip = clip->GetName();
    if (GetState(defaultClip) == nullptr) {
        AddClip(std::move(clip));
    }
}

AnimationState* Animation::DefaultState() { return defaultClip.empty() ? nullptr : GetState(defaultClip); }

AnimationState* Animation::GetState(std::string_view name) {
    for (AnimationState& state : states) {
        if (state.GetName() == name) {
            return &state;
        }
    }
    return nullptr;
}

bool Animation::Play() { return !defaultClip.empty() && Play(defaultClip); }

bool Animation::Play(std::string_view name) {
    AnimationState* chosen = GetState(name);
    if (chosen == nullptr) {
        return false;
    }
    for (AnimationState& state : states) {
        if (&state != chosen) {
            state.enabled = false;
        }
    }
    if (!chosen->enabled) {
        chosen->time = 0.0f;
        chosen->enabled = true;
    }
    // A new state has weight 0, which Sample skips, so playing must raise it.
    chosen->weight = 1.0f;
    return true;
}

void Animation::Stop() {
    for (AnimationState& state : states) {
        state.enabled = false;
        state.time = 0.0f;
    }
}

void Animation::Stop(std::string_view name) {
    if (AnimationState* state = GetState(name)) {
        state->enabled = false;
        state->time = 0.0f;
    }
}

void Animation::Rewind() {
    for (AnimationState& state : states) {
        state.time = 0.0f;
    }
}

void Animation::Rewind(std::string_view name) {
    if (AnimationState* state = GetState(name)) {
        state->time = 0.0f;
    }
}

void Animation::Sample() {
    GameObject* root = GetGameObject();
    if (root == nullptr) {
        return;
    }
    for (const AnimationState& state : states) {
        if (state.enabled && state.weight > 0.0f) {
            state.GetClip().SampleAnimation(*root, state.time, state.wrapMode);
        }
    }
}

bool Animation::IsPlaying() const {
    // An enabled state counts as playing even at speed 0 or weight 0.
    return std::any_of(states.begin(), states.end(), [](const AnimationState& s) { return s.enabled; });
}

void Animation::Start() {
    if (playAutomatically) {
        Play();
    }
}

void Animation::Update() {
    GameObject* root = GetGameObject();
    bool advanced = false;
    for (AnimationState& state : states) {
        // States at speed 0 do not cause sampling by themselves, but they are still applied when
        // another state advances and Sample runs.
        if (!state.enabled || state.speed == 0.0f) {
            continue;
        }
        state.time += Time::DeltaTime() * state.speed;
        // The end is the clip's length when playing forwards and 0 when playing backwards. With
        // length 1 and speed 2, a frame of 0.1 s takes 0.9 to 1.1, which is past the end.
        bool pastEnd = state.speed > 0.0f ? state.time >= state.Length() : state.time <= 0.0f;
        if (state.EffectiveWrapMode() == WrapMode::Once && pastEnd) {
            // The end pose is shown once before the state stops, so a clip never stops short.
            state.GetClip().SampleAnimation(*root, state.time, state.wrapMode);
            state.enabled = false;
            state.time = 0.0f;
            // The final pose is already written, so this state does not ask for the Sample below,
            // which would skip it as disabled.
            continue;
        }
        advanced = true;
    }
    if (advanced) {
        Sample();
    }
}

} // namespace ob
