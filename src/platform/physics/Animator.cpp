/*
 * Plays named clips on a hierarchy and sends their timed events as messages. Play picks the state,
 * fires events at the starting time and samples the first pose; after that Update or FixedUpdate,
 * whichever matches updateMode, drives Advance, which moves the time, applies the pose and fires
 * the events passed. The current state is kept by name and looked up on each use, so growth of the
 * state list leaves no stale pointer between calls.
 */
#include "platform/physics/Animator.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"

#include <algorithm>

namespace ob {

void Animator::AddState(std::string name, std::shared_ptr<const AnimationClip> clip) {
    // Replacing a clip drops the state's events, so they must be added again; the current state
    // and time stay as they are.
    if (State* existing = Find(name)) {
        existing->clip = std::move(clip);
        existing->events.clear();
        return;
    }
    states.push_back({std::move(name), std::move(clip), {}});
}

bool Animator::AddEvent(std::string_view state, AnimatorEvent event) {
    State* s = Find(state);
    if (s == nullptr) {
        return false;
    }
    // upper_bound keeps the list in time order and puts equal times in the order they were added.
    auto at = std::upper_bound(s->events.begin(), s->events.end(), event.time,
                               [](float t, const AnimatorEvent& e) { return t < e.time; });
    s->events.insert(at, std::move(event));
    return true;
}

bool Animator::HasState(std::string_view state) const {
    return std::any_of(states.begin(), states.end(), [&](const State& s) { return s.name == state; });
}

Animator::State* Animator::Find(std::string_view name) {
    for (State& s : states) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

bool Animator::Play(std::string_view state, float normalizedTime) {
    State* s = Find(state);
    if (s == nullptr || !s->clip) {
        return false;
    }
    current = s->name;
    const float length = s->clip->Length();
    time = std::clamp(normalizedTime, 0.0f, 1.0f) * length;
    playing = true;
    // An event handler may destroy this animator, so no member may be touched after FireEvents
    // until the Ref has been checked.
    Ref<Animator> self(this);
    // Equal ends with the start included select only events at exactly this time: starting a 2 s
    // clip at 0.5 fires those at 1.0 s and skips earlier ones.
    FireEvents(time, time, true);
    if (!self) {
        return true;
    }
    if (time >= length) {
        playing = false;
    }
    Apply();
    return true;
}

float Animator::NormalizedTime() const {
    for (const State& s : states) {
        if (s.name == current && s.clip) {
            const float length = s.clip->Length();
            // A clip without length counts as finished, which also avoids dividing by zero.
            return length > 0.0f ? std::clamp(time / length, 0.0f, 1.0f) : 1.0f;
        }
    }
    return 0.0f;
}

void Animator::FireEvents(float fromTime, float toTime, bool includeFrom) {
    State* s = Find(current);
    if (s == nullptr) {
        return;
    }
    // Copy: an event may play another state or add events.
    const std::vector<AnimatorEvent> events = s->events;
    Ref<GameObject> object(GetGameObject());
    for (const AnimatorEvent& e : events) {
        // Steps cover (from, to], so an event at 0.1 fires in the step 0 to 0.1 and not again in
        // 0.1 to 0.2. The object is checked before each message because an earlier one may have
        // destroyed it.
        const bool after = includeFrom ? e.time >= fromTime : e.time > fromTime;
        if (after && e.time <= toTime && object) {
            object->SendMessage(e.functionName);
        }
    }
}

void Animator::Advance(float deltaSeconds) {
    if (!playing) {
        // A finished state holds its last pose; bodies would otherwise fall away from it.
        if (updateMode == AnimatorUpdateMode::AnimatePhysics && !current.empty()) {
            Apply();
        }
        return;
    }
    State* s = Find(current);
    if (s == nullptr || !s->clip) {
        playing = false;
        return;
    }
    const float length = s->clip->Length();
    const float from = time;
    // Stopping at the clip's end lets an event placed there still fire: 0.95 plus 0.1 in a 1 s
    // clip becomes 1.0.
    time = std::min(time + deltaSeconds * speed, length);
    if (time >= length) {
        // Cleared before the events go out, so a handler that calls Play keeps its new state
        // running.
        playing = false;
    }
    Apply();
    // Comes last because handlers may switch state or destroy this object; they also run after the
    // new pose has been applied.
    FireEvents(from, time, false);
}

void Animator::Apply() {
    State* s = Find(current);
    if (s == nullptr || !s->clip) {
        return;
    }
    GameObject* target = root ? root.Get() : GetGameObject();
    if (updateMode == AnimatorUpdateMode::Normal) {
        s->clip->SampleAnimation(*target, time, WrapMode::Once);
        return;
    }
    // Bodies keep their physics pose in the transform: sample, read the poses the clip asks for, put
    // the transforms back and let the physics step move the bodies there.
    struct Moved {
        Rigidbody* body;
        Transform* transform;
        Vector3 position;
        Quaternion rotation;
    };
    std::vector<Moved> bodies;
    for (const std::string& path : s->clip->BoundPaths()) {
        // An empty path stands for the target itself.
        Transform* t = path.empty() ? target->GetTransform() : target->GetTransform()->Find(path);
        Rigidbody* body = t != nullptr ? t->GetGameObject()->GetComponent<Rigidbody>() : nullptr;
        if (body != nullptr) {
            // These poses must be read before SampleAnimation overwrites the transforms.
            bodies.push_back({body, t, t->GetPosition(), t->GetRotation()});
        }
    }
    s->clip->SampleAnimation(*target, time, WrapMode::Once);
    for (Moved& m : bodies) {
        const Vector3 target = m.transform->GetPosition();
        const Quaternion targetRotation = m.transform->GetRotation();
        m.transform->SetPositionAndRotation(m.position, m.rotation);
        m.body->MovePosition(target);
        m.body->MoveRotation(targetRotation);
    }
}

void Animator::Update() {
    if (updateMode == AnimatorUpdateMode::Normal) {
        Advance(Time::DeltaTime());
    }
}

void Animator::FixedUpdate() {
    if (updateMode == AnimatorUpdateMode::AnimatePhysics) {
        Advance(Time::DeltaTime());
    }
}

} // namespace ob
