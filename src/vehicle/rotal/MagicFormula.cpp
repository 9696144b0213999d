#include "vehicle/rotal/MagicFormula.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Plorin::Rotal {

namespace {
// The search load: the weight of 250 kg under standard gravity. Where the maximum lies does not
// depend on a positive load (the load only scales the curve), so the search uses this fixed load
// rather than the world's gravity of the moment: a wheel that wakes while gravity is zero would
// otherwise find a flat curve and cache a peak of 0.001 for every later car of the run.
constexpr float SearchLoad = 250.0f * 9.81f;
constexpr int SearchSamples = 1001;
} // namespace

std::map<std::array<float, 4>, float> MagicFormula::peakSlips;

MagicFormula::MagicFormula(float b, float c, float d, float e) : _b(b), _c(c), _d(d), _e(e) {}

float MagicFormula::CalcForce(float fz, float slip) const {
    float x = _b * slip;
    return _d * fz * std::sin(_c * std::atan(x - _e * (x - std::atan(x))));
}

void MagicFormula::UpdatePeakSlip() {
    const std::array<float, 4> key{_b, _c, _d, _e};
    if (auto found = peakSlips.find(key); found != peakSlips.end()) {
        _peakSlip = found->second;
        return;
    }
    float bestForce = -std::numeric_limits<float>::infinity();
    float bestSlip = 0.0f;
    for (int i = 0; i < SearchSamples; ++i) {
        float slip = static_cast<float>(i) / 1000.0f;
        float force = CalcForce(SearchLoad, slip);
        if (force > bestForce) {
            bestForce = force;
            bestSlip = slip;
        }
    }
    _peakSlip = std::max(bestSlip, 0.001f);
    peakSlips.emplace(key, _peakSlip);
}

} // namespace Plorin::Rotal
