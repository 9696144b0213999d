/*
 * Checks the crash arithmetic of VehicleImpactMath and the tuning methods of VehicleDamageSource
 * against fixed numbers, without an engine or a scene. The functions are static and take plain
 * values, so most tests are a table of inputs with the expected result and a tolerance. State
 * shows up in two places: the wheel load test passes one peak value from step to step, and the
 * damage source test changes the fields of a single object as it goes. The order of lines matters
 * in those two tests.
 */
#include "damage/VehicleImpactMath.h"
#include "damage/VehicleDamageSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using M = VehicleImpactMath;
using ob::Vector3;

TEST(VehicleImpactMathTest, CrushDepthGrowsFromTheThresholdWithTheCarDefaults) {
    struct Case {
        float dv;
        float expected;
    };
    // Speeds at or below the 2.5 threshold, negative ones included, give no depth. The other
    // values fit 200·d + 833.3·d² = (dv² − 2.5²) / 2: for dv 10 and d 0.1458 that is 29.16 + 17.71
    // = 46.87.
    for (const Case& c : {Case{-3.0f, 0.0f}, Case{1.0f, 0.0f}, Case{2.5f, 0.0f}, Case{5.0f, 0.0402f},
                          Case{10.0f, 0.1458f}, Case{20.0f, 0.3807f}, Case{30.0f, 0.6221f}}) {
        EXPECT_NEAR(M::CrushDepth(c.dv, 2.5f, 600.0f), c.expected, 0.0005f) << "dv " << c.dv;
    }
    // The root stays exact for a speed just above the threshold, where a naive form cancels out.
    float tiny = M::CrushDepth(2.5001f, 2.5f, 600.0f);
    EXPECT_GT(tiny, 0.0f);
    // For so small a depth the square term vanishes and energy over 200 is the whole answer, about
    // 1.25e-6 m. The tolerance of 1e-9 is tight enough to show a loss of digits.
    EXPECT_NEAR(tiny, M::ImpactEnergy(2.5001f, 2.5f) / 200.0f, 1e-9f);
    // Deceleration below 1 is taken as 1, not as a division by zero.
    EXPECT_TRUE(std::isfinite(M::CrushDepth(10.0f, 0.0f, -5.0f)));
}

TEST(VehicleImpactMathTest, DamageSettingScalesFollowThePlayersSetting) {
    struct Case {
        int setting;
        float part;
        float depth;
        float radius;
    };
    // Below zero the depth scale is 2^(setting / 3), so -3 gives 0.5. It stops falling at -10,
    // which is why -30 shares this value of about 0.099.
    const float floor = std::exp2(-10.0f / 3.0f);
    // The part scale runs as 50^(setting / 30) below zero, down to 1/50 = 0.02 at -30, and as 1 +
    // setting / 100 above it. Radius stays at 1 for negative settings. A setting of 99 gives the
    // same result as 30.
    for (const Case& c : {Case{-30, 0.02f, floor, 1.0f}, Case{-10, std::pow(50.0f, -1.0f / 3.0f), floor, 1.0f},
                          Case{-3, std::pow(50.0f, -0.1f), 0.5f, 1.0f}, Case{0, 1.0f, 1.0f, 1.0f},
                          Case{15, 1.15f, 1.5f, 1.3f}, Case{30, 1.3f, 2.0f, 1.6f}, Case{99, 1.3f, 2.0f, 1.6f}}) {
        float depth = 0.0f, radius = 0.0f;
        M::DamageSettingScales(c.setting, depth, radius);
        EXPECT_NEAR(M::PartDamageSettingScale(c.setting), c.part, 1e-5f) << c.setting;
        EXPECT_NEAR(depth, c.depth, 1e-5f) << c.setting;
        EXPECT_NEAR(radius, c.radius, 1e-5f) << c.setting;
    }
}

TEST(VehicleImpactMathTest, SpeedChangeAndRadiusClampTheirInputs) {
    // Zero impulse, zero mass and a negative closing speed each give exactly 0, so the zero mass
    // is not divided by.
    EXPECT_EQ(M::DeltaVelocity(0.0f, 1000.0f, 10.0f), 0.0f);
    EXPECT_EQ(M::DeltaVelocity(5000.0f, 0.0f, 10.0f), 0.0f);
    EXPECT_EQ(M::DeltaVelocity(5000.0f, 1000.0f, -1.0f), 0.0f);
    // Impulse over mass is 5000 / 1000 = 5 m/s. The next case would give 50 but is held to the
    // closing speed of 10, since a hit cannot take away more speed than there was.
    EXPECT_FLOAT_EQ(M::DeltaVelocity(5000.0f, 1000.0f, 10.0f), 5.0f);
    EXPECT_FLOAT_EQ(M::DeltaVelocity(50000.0f, 1000.0f, 10.0f), 10.0f);
    // The radius has a floor of 0.1 even for a zero base and a negative speed, and a ceiling of
    // 0.85 for the fast case below.
    EXPECT_FLOAT_EQ(M::ImpactRadius(0.0f, -4.0f, 1.0f), 0.1f);
    EXPECT_FLOAT_EQ(M::ImpactRadius(0.15f, 10.0f, 4.0f), 0.15f + 0.44f);
    EXPECT_FLOAT_EQ(M::ImpactRadius(0.15f, 100.0f, 4.0f), 0.85f);
    // A kinematic wall (counted as 1,000,000 kg) hit head on gives nearly the whole multiplier.
    EXPECT_NEAR(M::RigidImpactScale(1200.0f, 1e6f, 10.0f, 10.0f, 3.0f), 3.0f, 0.01f);
    // A partner lighter than the car (800 against 1200 kg) earns no boost, so the scale stays at 1
    // although the multiplier is 3.
    EXPECT_FLOAT_EQ(M::RigidImpactScale(1200.0f, 800.0f, 10.0f, 10.0f, 3.0f), 1.0f);
}

TEST(VehicleImpactMathTest, RoofInfluenceNeedsAHighPointPushedDown) {
    // The second vector holds half sizes, so the roof is at y = 0.7 and the points below are given
    // as fractions of that height.
    const ob::Bounds body{Vector3(0.0f), Vector3(1.0f, 0.7f, 2.2f)};
    struct Case {
        const char* name;
        Vector3 point;
        Vector3 normal;
        float expected;
    };
    // Height and direction must both qualify. At 85 % of the height with a normal y of -0.85 the
    // influence is already full, while half height or a normal y of -0.43 cancels it, however good
    // the other value is.
    for (const Case& c : {Case{"top, straight down", {0, 0.7f, 0}, {0, -1, 0}, 1.0f},
                          Case{"high, at -0.85", {0, 0.85f * 0.7f, 0}, {0, -0.85f, 0.527f}, 1.0f},
                          Case{"half height", {0, 0.5f * 0.7f, 0}, {0, -1, 0}, 0.0f},
                          Case{"top, side push", {0, 0.7f, 0}, {-0.9f, -0.43f, 0}, 0.0f},
                          Case{"below centre", {0, -0.5f, 0}, {0, -1, 0}, 0.0f}}) {
        EXPECT_NEAR(M::RoofInfluence(c.point, c.normal, body), c.expected, 1e-4f) << c.name;
    }
    // Bounds without a size must give 0, not a division by a zero height.
    EXPECT_EQ(M::RoofInfluence({0, 1, 0}, {0, -1, 0}, ob::Bounds{}), 0.0f);
    // A hard roof hit widens the dent towards a third of the car's length, never narrows it.
    EXPECT_NEAR(M::RoofRadius(0.4f, 12.0f, 1.0f, {2, 1.4f, 4.4f}), 1.4f, 1e-5f);
    // A dent already wider than the roof target keeps its 2.0, and a slow hit of 3 m/s keeps its
    // 0.4 even at full influence.
    EXPECT_FLOAT_EQ(M::RoofRadius(2.0f, 12.0f, 1.0f, {2, 1.4f, 4.4f}), 2.0f);
    EXPECT_FLOAT_EQ(M::RoofRadius(0.4f, 3.0f, 1.0f, {2, 1.4f, 4.4f}), 0.4f);
}

TEST(VehicleImpactMathTest, DeepImpactBlendOnlyForVeryFastHeadOnHitsTowardsTheMiddle) {
    const ob::Bounds body{Vector3(0.0f), Vector3(1.0f, 0.7f, 2.2f)};
    const Vector3 front(0.0f, 0.0f, 2.2f);
    const Vector3 back(0.0f, 0.0f, -1.0f);
    // The blend is 0 at 41 m/s and reaches 1 at 83.33 m/s, which is 300 km/h. At 60 the test asks
    // just for something above 0, leaving the curve between free.
    EXPECT_EQ(M::DeepImpactBlend(41.0f, front, back, body), 0.0f);
    EXPECT_NEAR(M::DeepImpactBlend(83.333336f, front, back, body), 1.0f, 1e-5f);
    EXPECT_GT(M::DeepImpactBlend(60.0f, front, back, body), 0.0f);
    EXPECT_EQ(M::DeepImpactBlend(83.3f, front, -back, body), 0.0f) << "pushing outward";
    // Each of these three cases is fast enough and breaks one other condition: the push points
    // outward, the contact is 0.5 m from the centre of a 2.2 m half length, or the push tilts down
    // by about 27°.
    EXPECT_EQ(M::DeepImpactBlend(83.3f, {0, 0, 0.5f}, back, body), 0.0f) << "near the middle";
    EXPECT_EQ(M::DeepImpactBlend(83.3f, front, glm::normalize(Vector3(0.0f, -0.5f, -1.0f)), body), 0.0f)
        << "from above";
}

TEST(VehicleImpactMathTest, CombineContactsMergesPointsAndDirections) {
    Vector3 center, direction;
    // Without contacts the base radius comes back and the direction is set to zero, so a caller
    // can tell that there is none.
    EXPECT_FLOAT_EQ(M::CombineContacts({}, {}, 0, 0.3f, center, direction), 0.3f);
    EXPECT_EQ(direction, Vector3(0.0f));

    std::vector<Vector3> points{{0, 0, 0}, {0.1f, 0, 0}};
    std::vector<Vector3> opposite{{1, 0, 0}, {-1, 0, 0}};
    // The centre is the mean point, and the spread of 0.05 m from it is added to the base: 0.3 +
    // 0.05 = 0.35. The normals sum to zero, which cannot be normalised, so the first one is used.
    EXPECT_FLOAT_EQ(M::CombineContacts(points, opposite, 2, 0.3f, center, direction), 0.35f);
    EXPECT_EQ(center, Vector3(0.05f, 0, 0));
    EXPECT_EQ(direction, Vector3(1, 0, 0)) << "opposite normals take the first";

    std::vector<Vector3> far{{-2, 0, 0}, {2, 0, 0}};
    std::vector<Vector3> up{{0, 2, 0}, {0, 1, 0}};
    // The points lie 2 m from their centre but add just 0.25 m. The count of 5 is larger than the
    // two entries supplied and must not cause a read past their end.
    EXPECT_FLOAT_EQ(M::CombineContacts(far, up, 5, 0.3f, center, direction), 0.55f) << "spread capped, count cut";
    EXPECT_EQ(direction, Vector3(0, 1, 0));
}

TEST(VehicleImpactMathTest, BodyLimitsStopShortOfThroughAndKeepAShareOfTheBody) {
    // A push along -x from the right side stops 6 cm before the left face.
    Vector3 limited = M::LimitCompression({1, 0, 0}, {-5, 0, 0}, Vector3(0.0f), {1, 0.5f, 2}, 0.06f);
    EXPECT_NEAR(limited.x, -0.94f, 1e-5f);
    // Where the two positions are equal there is no inward move to limit, and the position comes
    // back unchanged.
    EXPECT_EQ(M::LimitCompression({1, 0, 0}, {1, 0, 0}, Vector3(0.0f), {1, 0.5f, 2}, 0.06f), Vector3(1, 0, 0));

    // A plain sum would put the point near the centre or beyond it, for instance 1 − 2 = −1. The
    // limit must leave some width and height for any push, even one of 100 m.
    for (float move : {-0.5f, -0.97f, -2.0f, -100.0f}) {
        float width = M::CompressWidth(1.0f, 1.0f + move, 1.0f, 0.0f);
        EXPECT_GT(width, 0.02f) << move;
        EXPECT_LE(width, 1.0f) << move;
        float height = M::CompressHeight(0.5f, 0.5f + move, 0.5f, 0.0f);
        EXPECT_GT(height, 0.1f) << move;
    }
    EXPECT_FLOAT_EQ(M::CompressWidth(1.0f, 0.5f, 1.0f, 0.0f), 0.5f) << "below the knee the push is kept";
    EXPECT_FLOAT_EQ(M::CompressWidth(1.0f, 1.4f, 1.0f, 0.0f), 1.0f) << "outward moves are dropped";
    EXPECT_FLOAT_EQ(M::CompressHeight(-0.5f, -0.9f, -0.5f, 0.0f), -0.5f) << "outward moves are dropped";

    // End fold: plane at z = 0.4 for a 2 m half length; never away from it, never nearer than 14 %.
    const Vector3 centre(0.0f), extent(1, 0.5f, 2);
    // The fold may leave between 14 % and 22 % of the 1.6 m in front of the plane, so the end must
    // land between z = 0.624 and 0.752 at each of these places across the width.
    for (float x : {-0.9f, -0.3f, 0.2f, 0.8f}) {
        const Vector3 original(x, 0.1f, 2.0f);
        float folded = M::CompressEnd(2.0f, original, centre, extent, 1.0f, 50.0f, 0.3f, 0.0f);
        EXPECT_GE(folded, 0.4f + 1.6f * 0.14f - 1e-5f);
        EXPECT_LE(folded, 0.4f + 1.6f * 0.22f + 1e-5f);
    }
    EXPECT_FLOAT_EQ(M::CompressEnd(0.3f, {0, 0, 0.3f}, centre, extent, 1.0f, 50.0f, 0.0f, 0.0f), 0.3f)
        << "behind the crumple zone";
    EXPECT_FLOAT_EQ(M::CompressEnd(0.5f, {0, 0, 2.0f}, centre, extent, 1.0f, 50.0f, 0.0f, 0.0f), 0.5f)
        << "already nearer than its share";
}

TEST(VehicleImpactMathTest, WheelLoadsCountOnlyNewPeaks) {
    float peak = 0.0f;
    struct Step {
        float load;
        bool counted;
        float damage;
    };
    // The damage fits 2·(load − 9)²: 8 costs nothing and 12 costs 18. Repeating 12 is no new peak.
    // The drop to 0.5 ends the contact and clears the peak, so the last 12 counts in full again.
    for (const Step& s :
         {Step{8, true, 0}, Step{12, true, 18}, Step{12, false, 0}, Step{0.5f, false, 0}, Step{12, true, 18}}) {
        // Starts at an impossible value to show that the call writes 0 even when it does not count
        // the load.
        float damage = -1.0f;
        EXPECT_EQ(M::RegisterWheelLoad(s.load, peak, damage), s.counted) << s.load;
        EXPECT_FLOAT_EQ(damage, s.damage) << s.load;
    }
    EXPECT_FLOAT_EQ(peak, 12.0f);
}

TEST(VehicleImpactMathTest, LayersFalloffAndPointVelocity) {
    // A layer passes if the mask holds it or if it equals the third argument. A negative third
    // argument matches no layer here and leaves the mask in charge.
    EXPECT_TRUE(M::AllowsDamageLayer(9, ob::LayerMask::Nothing(), 9));
    EXPECT_FALSE(M::AllowsDamageLayer(3, ob::LayerMask::Of(4), 9));
    EXPECT_TRUE(M::AllowsDamageLayer(4, ob::LayerMask::Of(4), -2));
    EXPECT_FLOAT_EQ(M::Falloff(0.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(M::Falloff(0.5f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(M::Falloff(1.0f, 1.0f), 0.0f);
    // A zero radius at zero distance gives 1 and not the undefined 0 / 0.
    EXPECT_FLOAT_EQ(M::Falloff(0.0f, 0.0f), 1.0f);
    // The spin part is the cross product (0, 2, 0) × (0, 0, 1) = (2, 0, 0), added to the linear 1.
    EXPECT_EQ(M::PointVelocity({1, 0, 0}, {0, 2, 0}, {0, 0, 1}), Vector3(3, 0, 0));
}

TEST(VehicleDamageSourceTest, MultipliersCrushingAndPanelDents) {
    VehicleDamageSource source;
    source.deformationMultiplier = 0.5f;
    source.radiusMultiplier = 7.0f;
    // The getters clamp what the fields hold: 0.5 is raised to 1 and 7 is lowered to 2.
    EXPECT_FLOAT_EQ(source.DeformationMultiplier(), 1.0f);
    EXPECT_FLOAT_EQ(source.RadiusMultiplier(), 2.0f);

    using Mode = VehicleDamageSource::CrushingMode;
    struct Case {
        Mode mode;
        bool shredder;
        bool crushes;
    };
    for (const Case& c : {Case{Mode::Disabled, true, false}, Case{Mode::ShreddersOnly, false, false},
                          Case{Mode::ShreddersOnly, true, true}, Case{Mode::Enabled, false, true}}) {
        source.crushing = c.mode;
        source.registeredShredder = c.shredder;
        EXPECT_EQ(source.CanCrush(), c.crushes);
        // The impulse of 1000 N·s is far above the yield of 300, so the mode and the shredder flag
        // alone decide whether there is any depth.
        EXPECT_EQ(source.CrushingDepth(1000.0f, 1000.0f, 0.015f) > 0.0f, c.crushes);
    }
    // 1000 kg, 15 ms: the yield of 20 m/s² is an impulse of 300 N·s, full crushing at twice it.
    source.crushing = Mode::Enabled;
    EXPECT_EQ(source.CrushingDepth(300.0f, 1000.0f, 0.015f), 0.0f);
    // 450 lies halfway between 300 and 600, giving half of 0.45 m/s over 15 ms, or 3.4 mm. Any
    // larger impulse stops at the full 6.75 mm.
    EXPECT_NEAR(source.CrushingDepth(450.0f, 1000.0f, 0.015f), 0.45f * 0.5f * 0.015f, 1e-7f);
    EXPECT_NEAR(source.CrushingDepth(6000.0f, 1000.0f, 0.015f), 0.45f * 0.015f, 1e-7f);
    EXPECT_EQ(source.CrushingDepth(6000.0f, 0.0f, 0.015f), 0.0f);

    EXPECT_EQ(source.PanelDent(5000.0f, 10.0f, 2.5f, 600.0f), 0.0f) << "no panel mass";
    source.localPanelMass = 20.0f;
    EXPECT_EQ(source.PanelDent(5000.0f, 2.5f, 2.5f, 600.0f), 0.0f) << "not above the threshold";
    // v = sqrt(5000·10·0.05/20) = 11.18 m/s, deeper than the 12 cm cap.
    EXPECT_FLOAT_EQ(source.PanelDent(5000.0f, 10.0f, 2.5f, 600.0f), 0.12f);
    // Here v = sqrt(12.5) = 3.54 m/s, which gives a dent of about 1.5 cm. It stays below the cap,
    // so the result must equal the plain crush depth.
    EXPECT_NEAR(source.PanelDent(500.0f, 10.0f, 2.5f, 600.0f),
                M::CrushDepth(std::sqrt(500.0f * 10.0f * 0.05f / 20.0f), 2.5f, 600.0f), 1e-6f);
}

} // namespace
