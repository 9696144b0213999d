/*
 * Checks that a HullSweepShape filled from a btConvexHullShape answers support queries exactly as
 * its source does. Tyre and Cloud build source hulls, Directions builds the queries, and
 * ExpectSameSupport copies a hull, compares both shapes along each direction and then compares
 * their boxes under a turned pose. The support points must match exactly, without a tolerance, so
 * a tie between points has to fall to the same one in both shapes. The generators start from
 * constant seeds, which makes a failure repeatable.
 */
#include "platform/physics/HullSweepShape.h"

#include <LinearMath/btConvexHullComputer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace ob::test {
namespace {

using detail::HullSweepShape;

// A tyre of `sides` sides shrunk by a margin as convex mesh colliders are, or a cloud of points.
std::unique_ptr<btConvexHullShape> Tyre(int sides, float radius, float width, float margin) {
    // Two points per angle, one for each flat face: 12 sides give 24 points.
    std::vector<btVector3> points;
    for (int i = 0; i < sides; ++i) {
        float theta = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / static_cast<float>(sides);
        for (float x : {-0.5f * width, 0.5f * width}) {
            points.emplace_back(x, radius * std::sin(theta), radius * std::cos(theta));
        }
    }
    btConvexHullComputer hull;
    // The clamp of 0.25 can hold the shrinking below `margin` on a thin hull. compute returns the
    // amount really used, and that value has to become the shape's margin, or hull plus margin
    // would no longer match the intended size.
    btScalar shrunk = hull.compute(&points[0].x(), sizeof(btVector3), static_cast<int>(points.size()), margin, 0.25f);
    // The constructor copies the vertices, so the shape does not depend on `hull` after the
    // return.
    auto shape = std::make_unique<btConvexHullShape>(&hull.vertices[0].x(), hull.vertices.size(), sizeof(btVector3));
    shape->setMargin(shrunk);
    return shape;
}

std::unique_ptr<btConvexHullShape> Cloud(int count, std::mt19937& random) {
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    auto shape = std::make_unique<btConvexHullShape>();
    for (int i = 0; i < count; ++i) {
        // Only the last point asks for the cached bounding box to be recomputed, which does the
        // work once with all the points present.
        shape->addPoint(btVector3(coordinate(random), coordinate(random), coordinate(random)), i + 1 == count);
    }
    return shape;
}

// The directions GJK asks about: random ones, the axes and their diagonals (where points tie), tiny
// ones and ones too small to normalise.
std::vector<btVector3> Directions(std::mt19937& random) {
    std::vector<btVector3> directions;
    std::normal_distribution<float> normal;
    for (int i = 0; i < 2000; ++i) {
        directions.emplace_back(normal(random), normal(random), normal(random));
    }
    for (int x = -1; x <= 1; ++x) {
        for (int y = -1; y <= 1; ++y) {
            for (int z = -1; z <= 1; ++z) {
                directions.emplace_back(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
                // The square of 1e-30 underflows to zero in a float, so (1e-30, 0, 0) has a
                // component but no measurable length.
                directions.emplace_back(1e-30f * static_cast<float>(x), 1e-3f * static_cast<float>(y),
                                        static_cast<float>(z));
            }
        }
    }
    // A tilt this small is lost in rounding: 0.3 + 0.1 * 1e-9 is 0.3 again in a float, so points
    // of equal height still tie.
    directions.emplace_back(0.0f, -1.0f, 1e-9f);
    directions.emplace_back(1e-9f, -1.0f, 0.0f);
    return directions;
}

void ExpectSameSupport(const btConvexHullShape& hull, const std::vector<btVector3>& directions) {
    HullSweepShape copy;
    // A failed ASSERT leaves only this helper; the calling test goes on with its next hull.
    ASSERT_TRUE(copy.Copy(hull));
    EXPECT_EQ(copy.getMargin(), hull.getMargin());
    for (const btVector3& d : directions) {
        const btVector3 expected = hull.localGetSupportVertexWithoutMarginNonVirtual(d);
        const btVector3 actual = copy.localGetSupportVertexWithoutMarginNonVirtual(d);
        ASSERT_TRUE(expected.x() == actual.x() && expected.y() == actual.y() && expected.z() == actual.z())
            << "along (" << d.x() << ", " << d.y() << ", " << d.z() << ")";
        // For a direction of nearly no length Bullet substitutes (-1, -1, -1) before normalising,
        // so the zero direction has a defined answer here too.
        const btVector3 withMargin = copy.localGetSupportVertexNonVirtual(d);
        const btVector3 hullWithMargin = hull.localGetSupportVertexNonVirtual(d);
        ASSERT_TRUE(withMargin.x() == hullWithMargin.x() && withMargin.y() == hullWithMargin.y() &&
                    withMargin.z() == hullWithMargin.z());
    }
    btTransform pose(btQuaternion(btVector3(1, 2, 3).normalized(), 0.7f), btVector3(4, -5, 6));
    btVector3 lo, hi, hullLo, hullHi;
    copy.getAabb(pose, lo, hi);
    hull.getAabb(pose, hullLo, hullHi);
    EXPECT_TRUE(lo == hullLo && hi == hullHi);
}

TEST(HullSweepShapeTest, PicksTheHullsOwnSupportingPointForEveryDirection) {
    std::mt19937 random(7);
    const std::vector<btVector3> directions = Directions(random);
    for (int sides : {8, 12, 16, 32}) {
        SCOPED_TRACE(sides);
        ExpectSameSupport(*Tyre(sides, 0.3f, 0.2f, 0.01f), directions);
    }
    for (int count : {4, 5, 9, 27, 64}) {
        SCOPED_TRACE(count);
        ExpectSameSupport(*Cloud(count, random), directions);
    }
    // Scaled hulls scale the direction and the point, as the hull does.
    std::unique_ptr<btConvexHullShape> scaled = Tyre(12, 0.3f, 0.2f, 0.01f);
    // An uneven scale can change which point wins, not just where it lies. It is set before the
    // call because ExpectSameSupport copies the hull at once.
    scaled->setLocalScaling(btVector3(2.0f, 0.5f, 1.5f));
    ExpectSameSupport(*scaled, directions);
}

TEST(HullSweepShapeTest, RefusesHullsItCannotHold) {
    std::mt19937 random(3);
    HullSweepShape copy;
    EXPECT_FALSE(copy.Copy(btConvexHullShape()));
    // One point past the limit is refused and exactly the limit accepted, by the same object, so a
    // refusal must leave it usable.
    EXPECT_FALSE(copy.Copy(*Cloud(HullSweepShape::MaxPoints + 1, random)));
    EXPECT_TRUE(copy.Copy(*Cloud(HullSweepShape::MaxPoints, random)));
}

TEST(HullSweepShapeTest, DirectionsThatCompareWithNothingGetTheFirstPoint) {
    std::unique_ptr<btConvexHullShape> hull = Tyre(12, 0.3f, 0.2f, 0.01f);
    HullSweepShape copy;
    ASSERT_TRUE(copy.Copy(*hull));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const btVector3 d(nan, nan, nan);
    // Comparisons with NaN are false, so a search for the largest product never replaces its
    // starting candidate, point 0. The hull is unscaled, so its raw point is the expected answer.
    EXPECT_EQ(copy.localGetSupportingVertexWithoutMargin(d), hull->getUnscaledPoints()[0]);
}

} // namespace
} // namespace ob::test
