/*
 * Checks the random generator through its public draws: that a seed fixes the whole sequence, that
 * ranges respect their bounds even for reversed, empty or extreme limits, and that the geometric
 * samplers spread evenly. The seeds are constants, so a statistical check gives the same verdict
 * on each run of a given build.
 */
#include "platform/core/Random.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <set>
#include <vector>

namespace ob {
namespace {

// Mixes four kinds of draw, so two results match only if each kind also advances the generator
// equally. A count of 200 gives 800 floats.
std::vector<float> Draw(Random& random, int count) {
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(random.Value());
        out.push_back(static_cast<float>(random.Range(-50, 50)));
        out.push_back(random.InsideUnitSphere().x);
        out.push_back(random.RotationUniform().w);
    }
    return out;
}

TEST(RandomTest, SeedFixesTheSequence) {
    Random a(42);
    Random b(42);
    std::vector<float> first = Draw(a, 200);
    EXPECT_EQ(first, Draw(b, 200));
    Random c(43);
    EXPECT_NE(first, Draw(c, 200));
    // Generator a has already moved on by 200 rounds; equality here shows that InitState discards
    // that position.
    a.InitState(42);
    EXPECT_EQ(first, Draw(a, 200));
    Random::ResetGlobal(42);
    EXPECT_EQ(first, Draw(Random::Global(), 200));

    // Pinned: seeded content and recorded runs depend on these never changing between builds.
    Random pinned(2024);
    std::vector<int> values;
    for (int i = 0; i < 6; ++i) {
        values.push_back(pinned.Range(0, 1000000));
    }
    EXPECT_EQ(values, (std::vector<int>{129489, 319628, 784723, 31543, 738017, 720942}));
}

TEST(RandomTest, RangesStayInsideTheirBounds) {
    struct FloatCase {
        float min, max;
    };
    // Includes an empty span, reversed limits, and a span whose width, 2 * FLT_MAX, overflows
    // float to infinity if computed as max - min.
    const FloatCase floatCases[] = {{0, 1}, {-5, 5}, {3, 3}, {5, -5}, {-FLT_MAX, FLT_MAX}, {1e-30f, 2e-30f}};
    Random random(7);
    for (const FloatCase& test : floatCases) {
        SCOPED_TRACE(testing::Message() << test.min << ".." << test.max);
        float lo = std::min(test.min, test.max);
        float hi = std::max(test.min, test.max);
        for (int i = 0; i < 2000; ++i) {
            float v = random.Range(test.min, test.max);
            // Written as two comparisons that must both hold, so NaN fails too.
            ASSERT_TRUE(v >= lo && v <= hi) << v;
        }
    }
    for (int i = 0; i < 2000; ++i) {
        float v = random.Value();
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    }

    struct IntCase {
        int min, maxExclusive;
        int lo, hi; // the values expected, all of them seen when the span is small
    };
    // The upper limit is exclusive: {-3, 3} yields -3 to 2. An empty or reversed span yields min,
    // so {7, 2} gives 7.
    const IntCase intCases[] = {
        {0, 1, 0, 0},
        {0, 2, 0, 1},
        {-3, 3, -3, 2},
        {-10, -5, -10, -6},
        {5, 5, 5, 5},
        {7, 2, 7, 7},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX - 1},
        {INT_MAX - 1, INT_MAX, INT_MAX - 1, INT_MAX - 1},
    };
    for (const IntCase& test : intCases) {
        SCOPED_TRACE(testing::Message() << test.min << ".." << test.maxExclusive);
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) {
            int v = random.Range(test.min, test.maxExclusive);
            ASSERT_TRUE(v >= test.lo && v <= test.hi) << v;
            seen.insert(v);
        }
        // Widened before subtracting, because INT_MAX - 1 - INT_MIN is 4294967294 and overflows
        // int. For {-3, 3} the difference is 5, so all 6 values must turn up.
        if (static_cast<long long>(test.hi) - test.lo < 16) {
            EXPECT_EQ(seen.size(), static_cast<size_t>(test.hi - test.lo + 1));
        } else {
            EXPECT_GT(seen.size(), 1900u);
        }
    }
}

TEST(RandomTest, GeometricSamplesAreUniform) {
    // For uniform samples the mean is the centre, and the mean distance from it is 3/4 of the
    // radius in a ball, 2/3 in a disc: a sampler that bunches up or normalises fails one of them.
    constexpr int Count = 10000;
    Random random(99);
    Vector3 ballSum(0), sphereSum(0), rotatedSum(0);
    Vector2 discSum(0);
    float ballRadius = 0, discRadius = 0;
    for (int i = 0; i < Count; ++i) {
        Vector3 inBall = random.InsideUnitSphere();
        ASSERT_LE(glm::length(inBall), 1.0f);
        ballSum += inBall;
        ballRadius += glm::length(inBall);

        Vector3 onSphere = random.OnUnitSphere();
        ASSERT_NEAR(glm::length(onSphere), 1.0f, 1e-6f);
        sphereSum += onSphere;

        Vector2 inDisc = random.InsideUnitCircle();
        ASSERT_LE(glm::length(inDisc), 1.0f);
        discSum += inDisc;
        discRadius += glm::length(inDisc);

        Quaternion rotation = random.RotationUniform();
        ASSERT_NEAR(glm::length(rotation), 1.0f, 1e-6f);
        // Uniform rotations carry a fixed axis to uniform points on the sphere, so these must
        // average out as well.
        rotatedSum += rotation * Vec3::Forward();
    }
    // The mean of 10000 random unit vectors has a typical length of 1 / sqrt(10000) = 0.01, which
    // leaves these limits a wide margin.
    EXPECT_LT(glm::length(ballSum / float(Count)), 0.03f);
    EXPECT_LT(glm::length(sphereSum / float(Count)), 0.04f);
    EXPECT_LT(glm::length(discSum / float(Count)), 0.03f);
    EXPECT_LT(glm::length(rotatedSum / float(Count)), 0.04f);
    // Picking the radius itself uniformly would give 0.5 here, and normalised points would give 1.
    EXPECT_NEAR(ballRadius / Count, 0.75f, 0.01f);
    EXPECT_NEAR(discRadius / Count, 2.0f / 3.0f, 0.01f);
}

} // namespace
} // namespace ob
