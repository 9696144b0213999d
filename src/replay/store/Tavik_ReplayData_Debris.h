#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/physics/Rigidbody.h"
#include "replay/store/Tavik_ReplayData.h"

#include <cstdint>

class Tavik_CarControllerV3;

// One sample of a piece of loose debris: its body's settings and motion. The pose is not here: the
// debris object's renderers have renderer tracks that carry it.
struct Tavik_ReplayData::DebrisFrame {
    ob::Vector3 Velocity{0.0f};
    ob::Vector3 AngularVelocity{0.0f};
    float Mass = 0.0f;
    float LinearDamping = 0.0f;
    float AngularDamping = 0.0f;
    bool HasBody = false;
    bool Kinematic = false;
    bool Gravity = false;
    bool Collisions = false;
    // The object's layer.
    int32_t Layer = 0;
    ob::RigidbodyConstraints Constraints{};
    ob::RigidbodyInterpolation Interpolation{};
    ob::CollisionDetectionMode Detection{};

    // The merging test of debris tracks.
    static bool Same(const DebrisFrame& a, const DebrisFrame& b);
};

// The track of one piece of loose debris of a car (an extra mesh of a detachable part that breaks
// off as a free body). The track leases nothing: the renderer track of the same object does.
class Tavik_ReplayData::Debris {
public:
    explicit Debris(ob::GameObject& source);
    Debris(const Debris&) = delete;
    Debris& operator=(const Debris&) = delete;

    ob::Ref<ob::GameObject> Source;
    Buffer<DebrisFrame> Frames;

    // The object's state now; all zero when it is gone.
    DebrisFrame Capture() const;
    // Sample `index` with its velocities moved towards sample `next` by `blend` (0..1) when both have
    // a body of the same kind; else sample `index` unchanged.
    DebrisFrame Sample(int32_t index, int32_t next, float blend) const;
    // Hands the object back to live physics in `state` (playback's hand-back); nothing when it is gone.
    void Restore(const DebrisFrame& state, Tavik_CarControllerV3* car) const;
};
