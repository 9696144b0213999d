#pragma once

#include <vector>

// A smooth curve through keys (the engine's torque by RPM): cubic Hermite segments whose tangents
// are flat at a key that is a peak or a dip and follow the neighbours elsewhere, so the curve never
// overshoots its keys. Values outside the keys hold the end values.
class VehicleCurve {
public:
    struct Key {
        float time = 0.0f;
        float value = 0.0f;
    };

    VehicleCurve() = default;
    // Keys are sorted by time.
    explicit VehicleCurve(std::vector<Key> keys);

    // 0 without keys.
    float Evaluate(float time) const;
    const std::vector<Key>& Keys() const { return keys; }
    bool Empty() const { return keys.empty(); }

private:
    std::vector<Key> keys;
    std::vector<float> tangents;
};
