#pragma once

#include "platform/core/Math.h"

#include <vector>

namespace ob {

// A colour that changes over [0, 1]: keys sorted by time, linear between them, constant past the ends.
struct Gradient {
    struct Key {
        float time = 0.0f;
        Color color = Color::White();
    };
    std::vector<Key> keys;

    Color Evaluate(float t) const;
    static Gradient Constant(const Color& c) { return Gradient{{{0.0f, c}}}; }
    static Gradient Between(const Color& from, const Color& to) { return Gradient{{{0.0f, from}, {1.0f, to}}}; }
};

// A number that changes over [0, 1], linear between sorted keys, constant past the ends.
struct Curve {
    struct Key {
        float time = 0.0f;
        float value = 0.0f;
    };
    std::vector<Key> keys;

    float Evaluate(float t) const;
    static Curve Constant(float v) { return Curve{{{0.0f, v}}}; }
    static Curve Linear(float from, float to) { return Curve{{{0.0f, from}, {1.0f, to}}}; }
};

} // namespace ob
