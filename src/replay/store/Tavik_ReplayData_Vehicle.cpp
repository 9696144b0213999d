#include "replay/store/Tavik_ReplayData_Vehicle.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Renderer.h"
#include "replay/store/ReplayCarView.h"
#include "replay/store/IReplayRecorder.h"

#include <algorithm>
#include <cmath>

Tavik_ReplayData::Vehicle::~Vehicle() = default;

// ---- time line ----

int32_t Tavik_ReplayData::Vehicle::FindFrame(float time) const {
    int32_t count = Frames.Count();
    // Written as "not at or past" so that a NaN time also gives frame 0.
    if (count <= 1 || !(time >= Frames.Item(1).Time)) {
        return 0;
    }
    float last = Frames.Item(count - 1).Time;
    if (time >= last) {
        return count - 1;
    }
    // Frames come at a nearly fixed step, so the index the time suggests is at most a few frames
    // off; widen from there until the answer is bracketed, then bisect. Same answer as a plain
    // bisection over the whole track (the last frame at or before the time), with a fraction of
    // its scattered reads.
    float first = Frames.Item(1).Time;
    int32_t guess = 1;
    if (last > first) {
        guess = 1 + static_cast<int32_t>((time - first) / (last - first) * float(count - 2));
        guess = std::clamp(guess, 1, count - 2);
    }
    int32_t lo = 1;
    int32_t hi = count - 1;
    if (Frames.Item(guess).Time <= time) {
        lo = guess;
        for (int32_t step = 1; lo + step < hi; step *= 2) {
            if (Frames.Item(lo + step).Time > time) {
                hi = lo + step;
                break;
            }
            lo += step;
        }
    } else {
        hi = guess;
        for (int32_t step = 1; hi - step > lo; step *= 2) {
            if (Frames.Item(hi - step).Time <= time) {
                lo = hi - step;
                break;
            }
            hi -= step;
        }
    }
    // Frames[lo] is at or before the time, Frames[hi] after it.
    while (lo < hi - 1) {
        int32_t mid = (lo + hi) / 2;
        if (Frames.Item(mid).Time <= time) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

bool Tavik_ReplayData::Vehicle::IsImpactInterval(int32_t index, int32_t next) const {
    const Frame& from = Frames.Item(index);
    const Frame& to = Frames.Item(next);
    return from.Active && to.Active && to.Damage > from.Damage && !to.Cut;
}

float Tavik_ReplayData::Vehicle::DamageBoundary(int32_t index) const {
    const Frame& frame = Frames.Item(index);
    if (frame.HasDamageBoundary) {
        return frame.DamageBoundaryTime;
    }
    if (frame.Damage <= 0.0f || frame.DamageBoundaryTime == -INFINITY) {
        return -INFINITY;
    }
    float damage = frame.Damage;
    while (index > 0) {
        if (IsImpactInterval(index - 1, index)) {
            return Frames.Item(index - 1).Time;
        }
        if (Frames.Item(index - 1).Damage != damage) {
            break;
        }
        --index;
    }
    return -INFINITY;
}

float Tavik_ReplayData::Vehicle::EffectiveEventTime(float time, bool* impact) const {
    if (impact != nullptr) {
        *impact = false;
    }
    int32_t count = Frames.Count();
    if (count <= 1) {
        return time;
    }
    int32_t i = FindFrame(time);
    int32_t n = std::min(i + 1, count - 1);
    // An event stamped exactly at a frame belongs to the step that ends there.
    if (i > 0 && Frames.Item(i).Time == time) {
        n = i;
        i = i - 1;
    }
    if (!IsImpactInterval(i, n)) {
        return time;
    }
    if (impact != nullptr) {
        *impact = true;
    }
    const Frame& later = Frames.Item(n);
    return later.HasDamageBoundary ? later.DamageBoundaryTime : Frames.Item(i).Time;
}

float Tavik_ReplayData::Vehicle::EffectiveEventTime(float time, bool sampled) const {
    return sampled ? time : EffectiveEventTime(time, static_cast<bool*>(nullptr));
}

bool Tavik_ReplayData::Vehicle::EventIsExclusive(float recordedTime, bool sampled, bool exclusive) const {
    if (sampled) {
        return exclusive;
    }
    bool impact = false;
    EffectiveEventTime(recordedTime, &impact);
    return impact;
}

bool Tavik_ReplayData::Vehicle::EventIsDue(float recordedTime, float time, bool sampled, bool exclusive) const {
    if (sampled) {
        return exclusive ? time > recordedTime : time >= recordedTime;
    }
    bool impact = false;
    float effective = EffectiveEventTime(recordedTime, &impact);
    return impact ? time > effective : time >= effective;
}

Tavik_ReplayData::Player::PlaybackSample::PlaybackSample(const Vehicle& track, float time) {
    int32_t count = track.Frames.Count();
    if (count == 0) {
        return;
    }
    Index = track.FindFrame(time);
    Next = std::min(Index + 1, count - 1);
    const Frame& from = track.Frames.Item(Index);
    const Frame& to = track.Frames.Item(Next);
    if (to.Time > from.Time && !to.Cut) {
        Blend = std::clamp((time - from.Time) / (to.Time - from.Time), 0.0f, 1.0f);
    }
    float boundary = to.HasDamageBoundary ? to.DamageBoundaryTime : from.Time;
    StateIndex = Blend > 0.0f && boundary < time && track.IsImpactInterval(Index, Next) ? Next : Index;
}
