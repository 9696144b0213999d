/*
 * Sorts the keys and works out one tangent per key at construction, so that an evaluation has just
 * to find its segment and blend two keys with their tangents.
 */
#include "vehicle/rotal/VehicleCurve.h"

#include <algorithm>
#include <cmath>

VehicleCurve::VehicleCurve(std::vector<Key> sorted) : keys(std::move(sorted)) {
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    const size_t n = keys.size();
    tangents.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        if (n < 2) {
            break;
        }
        if (i == 0 || i == n - 1) {
            const Key& a = keys[i == 0 ? 0 : n - 2];
            const Key& b = keys[i == 0 ? 1 : n - 1];
            tangents[i] = b.time > a.time ? (b.value - a.value) / (b.time - a.time) : 0.0f;
            continue;
        }
        const Key& prev = keys[i - 1];
        const Key& here = keys[i];
        const Key& next = keys[i + 1];
        // A product of zero or less means the slope changes sign or is flat on one side: values 1,
        // 3, 2 give 2 * -1, so the middle key gets a flat tangent.
        const bool extremum = (here.value - prev.value) * (next.value - here.value) <= 0.0f;
        tangents[i] = extremum || next.time <= prev.time ? 0.0f : (next.value - prev.value) / (next.time - prev.time);
    }
}

float VehicleCurve::Evaluate(float time) const {
    if (keys.empty()) {
        return 0.0f;
    }
    // Written as a negated comparison so that a NaN time also ends here, with the first value.
    if (!(time > keys.front().time)) {
        return keys.front().value;
    }
    if (time >= keys.back().time) {
        return keys.back().value;
    }
    // The two checks above put the time strictly inside the keys, so the search stops before the
    // list's end.
    size_t i = 1;
    while (keys[i].time < time) {
        ++i;
    }
    const Key& a = keys[i - 1];
    const Key& b = keys[i];
    const float h = b.time - a.time;
    if (h <= 0.0f) {
        return b.value;
    }
    const float t = (time - a.time) / h;
    const float t2 = t * t;
    const float t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * a.value + (t3 - 2 * t2 + t) * h * tangents[i - 1] + (-2 * t3 + 3 * t2) * b.value +
           (t3 - t2) * h * tangents[i];
}
