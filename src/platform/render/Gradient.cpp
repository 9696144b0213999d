/*
 * Samples colour and number tracks over time: both Evaluate methods pass their keys to one
 * template search and supply only how a key is read, how two values blend and the result for no
 * keys.
 */
#include "platform/render/Gradient.h"

namespace ob {

namespace {
template <typename K, typename V, typename Get, typename Mix>
V EvaluateKeys(const std::vector<K>& keys, float t, V empty, Get get, Mix mix) {
    if (keys.empty()) {
        return empty;
    }
    if (t <= keys.front().time) {
        return get(keys.front());
    }
    // The first key at or after t ends the segment, so keys must be sorted; with keys at 0.2 and
    // 0.6, t = 0.3 gives f = 0.25.
    for (size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].time) {
            const K& a = keys[i - 1];
            const K& b = keys[i];
            float span = b.time - a.time;
            float f = span > 0.0f ? (t - a.time) / span : 1.0f;
            return mix(get(a), get(b), f);
        }
    }
    return get(keys.back());
}
} // namespace

Color Gradient::Evaluate(float t) const {
    return EvaluateKeys(
        keys, t, Color::White(), [](const Key& k) { return k.color; },
        [](const Color& a, const Color& b, float f) {
            return Color{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
        });
}

float Curve::Evaluate(float t) const {
    return EvaluateKeys(
        keys, t, 1.0f, [](const Key& k) { return k.value; }, [](float a, float b, float f) { return a + (b - a) * f; });
}

} // namespace ob
