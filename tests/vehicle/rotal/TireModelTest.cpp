/*
 * Checks the tyre models as plain calculations, with no engine or scene. A MagicFormula curve
 * turns load and slip into force, and UpdatePeakSlip searches for the slip of greatest force,
 * sharing the result between equal coefficient sets. MagicFormulaModel pairs a longitudinal and a
 * lateral curve and measures slip in units of their peaks, so Initialize has to run before forces
 * are asked for. DugoffModel is checked against hand-worked forces on both sides of its friction
 * limit.
 */
#include "vehicle/rotal/DugoffModel.h"
#include "vehicle/rotal/MagicFormula.h"
#include "vehicle/rotal/MagicFormulaModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace Plorin::Rotal;

namespace {

// The peak must be the earliest sample of the largest force over slips 0 .. 1 in steps of 0.001.
void ExpectEarliestMaximum(const MagicFormula& curve) {
    const float fz = 4000.0f;
    const float peak = curve.PeakSlip();
    const float peakForce = curve.CalcForce(fz, peak);
    for (int i = 0; i <= 1000; ++i) {
        float slip = static_cast<float>(i) / 1000.0f;
        float force = curve.CalcForce(fz, slip);
        // The small margin keeps the peak's own sample out of the strict comparison, where
        // rounding could otherwise make it be compared with itself and fail.
        if (slip < peak - 1e-6f) {
            ASSERT_LT(force, peakForce) << "slip " << slip;
        } else {
            ASSERT_LE(force, peakForce) << "slip " << slip;
        }
    }
}

} // namespace

TEST(MagicFormulaTest, PeakSlipIsTheEarliestMaximumAndSharedPerCoefficientSet) {
    MagicFormula first(10.0f, 1.9f, 1.0f, 0.97f);
    first.UpdatePeakSlip();
    ExpectEarliestMaximum(first);
    EXPECT_GT(first.PeakSlip(), 0.05f);
    EXPECT_LT(first.PeakSlip(), 0.3f);
    // A curve with C above 1 reaches sin = 1: the peak force is D × load.
    EXPECT_NEAR(first.CalcForce(4000.0f, first.PeakSlip()), 4000.0f, 4.0f);

    MagicFormula a(11.25f, 1.7f, 1.2f, 0.5f);
    MagicFormula b(11.25f, 1.7f, 1.2f, 0.5f);
    // The count can rise by one only if this coefficient set has not been searched earlier in the
    // process, so the numbers must stay different from those of other tests.
    size_t before = MagicFormula::CachedPeakSlipCount();
    a.UpdatePeakSlip();
    b.UpdatePeakSlip();
    EXPECT_EQ(MagicFormula::CachedPeakSlipCount(), before + 1);
    EXPECT_EQ(a.PeakSlip(), b.PeakSlip());
    ExpectEarliestMaximum(a);
}

TEST(MagicFormulaTest, PeakSlipStaysWithinItsSearchRange) {
    struct Case {
        const char* name;
        MagicFormula curve;
        float expected;
    };
    const Case cases[] = {
        // atan-shaped curves rise over the whole range: the last sample wins.
        {"rising beyond slip 1", MagicFormula(1.0f, 1.0f, 1.0f, 0.0f), 1.0f},
        // Flat or falling curves have their maximum at slip 0, which is floored.
        {"zero peak factor", MagicFormula(10.0f, 1.9f, 0.0f, 0.97f), 0.001f},
        {"negative peak factor", MagicFormula(10.0f, 1.9f, -1.0f, 0.97f), 0.001f},
    };
    for (const Case& c : cases) {
        // UpdatePeakSlip changes the curve, so it runs on a copy of the const table entry.
        MagicFormula curve = c.curve;
        curve.UpdatePeakSlip();
        EXPECT_FLOAT_EQ(curve.PeakSlip(), c.expected) << c.name;
    }
}

TEST(MagicFormulaModelTest, ForcesFollowTheCurvesAndTheFrictionCircle) {
    MagicFormulaModel model;
    // The lateral curve is made different from the longitudinal one, so a mix-up of the two axes
    // changes the forces.
    model.Lateral() = MagicFormula(8.0f, 1.3f, 1.1f, 0.9f);
    model.Initialize();
    // With both slips at their peaks the combined slip is √(1² + 1²). Mu comes out at 1.05,
    // halfway between the peak factors 1.0 and 1.1.
    EXPECT_FLOAT_EQ(model.NormalizedPeakSlip(), std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(model.Mu(), 1.05f);

    const MagicFormula& lon = model.Longitudinal();
    const MagicFormula& lat = model.Lateral();
    const float px = lon.PeakSlip();
    const float py = lat.PeakSlip();
    const float r2 = std::sqrt(2.0f);

    // Slips are given in peak slips; the expectation names where each curve is evaluated (in peak
    // slips) and the factor applied to it.
    struct Case {
        const char* name;
        float fz, sx, sy;
        bool circle;
        float lonAt, lonFactor, latAt, latFactor;
    };
    // In the circle both curves are read at the combined slip and each force is scaled by its
    // axis's share. Slips of 0.3 and 0.4 combine to 0.5, so the factors are 0.3 / 0.5 = 0.6 and
    // 0.4 / 0.5 = 0.8. The sign of a slip travels in the factor, hence −1 for the negative lateral
    // peak.
    const Case cases[] = {
        {"pure longitudinal", 4000, 0.5f, 0, false, 0.5f, 1, 0, 1},
        {"pure lateral", 4000, 0, -0.7f, false, 0, 1, -0.7f, 1},
        {"combined without circle is independent", 4000, 1, 1, false, 1, 1, 1, 1},
        {"circle, longitudinal peak only", 4000, 1, 0, true, 1, 1, 1, 0},
        {"circle, lateral peak only", 3000, 0, -1, true, 1, 0, 1, -1},
        {"circle, both at their peaks", 4000, 1, 1, true, r2, 1 / r2, r2, 1 / r2},
        {"circle, 3-4-5 split", 4000, 0.3f, 0.4f, true, 0.5f, 0.6f, 0.5f, 0.8f},
        {"zero load", 0, 1, 1, true, 0, 0, 0, 0},
        {"zero slip in the circle", 4000, 0, 0, true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from NAN makes the comparison fail if the model returns without writing an
        // output, which matters most for zero load and zero slip.
        float fx = NAN;
        float fy = NAN;
        model.CalculateForce(c.fz, c.sx * px, c.sy * py, c.circle, fx, fy);
        float expectedX = lon.CalcForce(c.fz, c.lonAt * px) * c.lonFactor;
        float expectedY = lat.CalcForce(c.fz, c.latAt * py) * c.latFactor;
        // The tolerance is 0.1 % of the expected force but at least 0.001, so cases that expect
        // zero still have some room.
        EXPECT_NEAR(fx, expectedX, 1e-3f * std::max(1.0f, std::fabs(expectedX))) << c.name;
        EXPECT_NEAR(fy, expectedY, 1e-3f * std::max(1.0f, std::fabs(expectedY))) << c.name;
    }

    // At the combined slip 1 the longitudinal force is the curve's peak, D × load.
    float fx = 0;
    float fy = 0;
    model.CalculateForce(4000.0f, px, 0.0f, true, fx, fy);
    EXPECT_NEAR(fx, 4000.0f, 4.0f);
    EXPECT_EQ(fy, 0.0f);
}

TEST(DugoffModelTest, LinearUntilTheFrictionLimitThenSaturated) {
    DugoffModel model;
    EXPECT_EQ(model.Mu(), 1.5f);
    EXPECT_EQ(model.LongitudinalStiffness(), 100000.0f);
    EXPECT_EQ(model.LateralStiffness(), 100000.0f);

    struct Case {
        const char* name;
        float fz, slipRatio, tanSlipAngle;
        float expectedX, expectedY;
    };
    // mu 1.5, load 4000 N: the linear range ends at h = 3000 N.
    const Case cases[] = {
        {"linear", 4000, 0.02f, 0, 2000, 0},
        {"saturated, sigma 0.5", 4000, 0.06f, 0, 4500, 0},
        {"combined saturated, sigma 0.6", 4000, 0.03f, 0.04f, 3000 * 0.84f, 4000 * 0.84f},
        {"lateral linear, negative", 4000, 0, -0.01f, 0, -1000},
        {"zero slip", 4000, 0, 0, 0, 0},
        {"zero load", 0, 0.05f, 0.05f, 0, 0},
    };
    for (const Case& c : cases) {
        float fx = NAN;
        float fy = NAN;
        // The table holds the tangent of the slip angle because the force is linear in it, while
        // the model takes the angle itself.
        model.CalculateForce(c.fz, c.slipRatio, std::atan(c.tanSlipAngle), true, fx, fy);
        EXPECT_NEAR(fx, c.expectedX, 0.5f) << c.name;
        EXPECT_NEAR(fy, c.expectedY, 0.5f) << c.name;
    }
}

// Initialize on the base must pass quietly; only asking it for a force throws.
TEST(TireModelBaseTest, BaseForceIsNotImplemented) {
    TireModelBase base;
    base.Initialize();
    float fx = 0;
    float fy = 0;
    EXPECT_THROW(base.CalculateForce(1000, 0.1f, 0.1f, true, fx, fy), std::logic_error);
}
