#pragma once

#include "platform/core/Math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {
class Prefab;
}

// One contact spark as the car showed it, complete enough for a recording to show it again exactly:
// which pooled effect played, where, and with which random seeds. Raised by the car's damage for
// every spark it shows or a replay shows on it; the recording store keeps it as it is.
struct DamageContactSpark {
    // Game time when the spark started (s); a recording rewrites it as recording time.
    float Time = 0.0f;
    // Index of the pooled spark effect that played.
    int32_t Slot = 0;
    // The spark effect template of the vehicle settings.
    std::shared_ptr<ob::Prefab> Prefab;
    // Contact point, world space (m).
    ob::Vector3 Position{0.0f};
    // World scale and rotation of the effect object.
    ob::Vector3 Scale{1.0f};
    ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    // Random seed of every particle system of the effect, inactive ones included, in hierarchy
    // order; empty when unknown.
    std::vector<uint32_t> Seeds;
    // Time was taken from a replay that showed the spark, not from the clock (false when the car
    // raises it).
    bool SampledTime = false;
    // The replay marked the spark as belonging to an impact interval.
    bool ExclusiveTime = false;
};
