#pragma once

#include <array>
#include <cstddef>
#include <map>

namespace Plorin::Rotal {

// One Magic Formula curve: force = D × fz × sin(C × atan(x − E × (x − atan(x)))), x = B × slip.
// B is the stiffness factor, C the shape factor, D the peak factor (a friction coefficient: peak
// force = D × load) and E the curvature factor.
class MagicFormula {
public:
    MagicFormula() = default;
    MagicFormula(float b, float c, float d, float e);

    float B() const { return _b; }
    float C() const { return _c; }
    float D() const { return _d; }
    float E() const { return _e; }
    // Slip of the curve's maximum within 0.001 .. 1, valid once UpdatePeakSlip has run.
    float PeakSlip() const { return _peakSlip; }

    // Force in newtons at load `fz` (N) and `slip` (slip ratio, or slip angle in radians).
    float CalcForce(float fz, float slip) const;
    // Slip measured in peak slips.
    float NormalizeSlip(float slip) const { return slip / _peakSlip; }
    // Finds the peak slip (first maximum over slips 0 .. 1 in steps of 0.001, at least 0.001), from
    // the shared cache when this coefficient set was searched before.
    void UpdatePeakSlip();

    // Number of distinct coefficient sets whose peak slip the cache holds.
    static size_t CachedPeakSlipCount() { return peakSlips.size(); }

private:
    // Peak slips by (B, C, D, E), shared by every curve for the whole run. An entry depends on the
    // coefficients alone, so whichever wheel fills it first fills it right for all the others.
    static std::map<std::array<float, 4>, float> peakSlips;

    float _b = 10.0f;
    float _c = 1.65f;
    float _d = 1.5f;
    float _e = 0.97f;
    float _peakSlip = 0.001f;
};

} // namespace Plorin::Rotal
