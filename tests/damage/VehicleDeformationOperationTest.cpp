/*
 * Applies VehicleDeformationOperation to plain vertex arrays and checks the shape of a dent, the
 * limits on each vertex, the folding of a car's end, resets and exact replay. Apply takes the
 * current vertices, the original ones they were made from and a bounds box, changes the vertices
 * in place and reports what moved. Since mesh, world and body space are the same here, expected
 * positions can be worked out by hand. Most tests build a one-contact operation with Dent() and
 * then change single fields.
 */
#include "damage/VehicleDeformationOperation.h"
#include "damage/VehicleImpactMath.h"

#include "DamageTestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using ob::Vector3;

// A car body 2 m wide, 1 m high and 4 m long around the origin; mesh, world and body space are one.
const ob::Bounds Body{Vector3(0.0f), Vector3(1.0f, 0.5f, 2.0f)};

// The right side panel at x = 1, 10 cm apart: 11 rows (y) of 41 vertices (z).
std::vector<Vector3> SidePanel() {
    return damage_test::GridVertices({1.0f, -0.5f, -2.0f}, {0, 0, 1}, {0, 1, 0}, 40, 10, 0.1f);
}

// Fills only the first contact slot and sets Count to 1 to match. Fields not set here keep their
// defaults.
VehicleDeformationOperation Dent(const Vector3& point, const Vector3& normal, float radius, float depth,
                                 float maximumCrush = 1.5f) {
    VehicleDeformationOperation op;
    op.BodyBounds = Body;
    op.Points[0] = point;
    op.Normals[0] = normal;
    op.Count = 1;
    op.Radius = radius;
    op.Depth = depth;
    op.MaximumCrush = maximumCrush;
    return op;
}

TEST(VehicleDeformationOperationTest, DentFollowsDepthRadiusAndFalloff) {
    struct Case {
        float radius;
        float depth;
    };
    const Vector3 contact(1.0f, 0.0f, 0.0f);
    // A middling dent, a narrow deep one and a wide shallow one, so that radius and depth are not
    // tested in a fixed proportion.
    for (const Case& c : {Case{0.5f, 0.1f}, Case{0.3f, 0.25f}, Case{1.0f, 0.05f}}) {
        std::vector<Vector3> original = SidePanel();
        // One vertex exactly at the radius is not matched: the comparison is strict.
        original.push_back(contact + Vector3(0.0f, 0.0f, c.radius));
        std::vector<Vector3> vertices = original;
        // The box starts with no thickness in x, so any depth it gains comes from the dent.
        ob::Bounds bounds{{1.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 2.0f}};

        auto result = Dent(contact, {-1, 0, 0}, c.radius, c.depth).Apply(vertices, original, bounds, true);

        int inside = 0;
        for (size_t i = 0; i < vertices.size(); ++i) {
            float d = glm::length(original[i] - contact);
            // Uses the same falloff function as the damage code, so this checks how the falloff is
            // applied to each vertex, not the curve itself.
            float expected = d * d < c.radius * c.radius ? VehicleImpactMath::Falloff(d, c.radius) * c.depth : 0.0f;
            // Moves under 0.1 mm are not written.
            expected = expected * expected < 1e-8f ? 0.0f : expected;
            inside += d * d < c.radius * c.radius ? 1 : 0;
            ASSERT_NEAR(original[i].x - vertices[i].x, expected, 1e-5f) << "radius " << c.radius << " vertex " << i;
            // The push has no y or z part, so these must stay exactly equal, without a tolerance.
            ASSERT_EQ(vertices[i].y, original[i].y);
            ASSERT_EQ(vertices[i].z, original[i].z);
        }
        EXPECT_EQ(vertices.back(), original.back());
        EXPECT_TRUE(result.Changed);
        // Counts each vertex within the radius, including those near the edge whose move is too
        // small to be written.
        EXPECT_EQ(result.Candidates, inside);
        EXPECT_GT(result.Moved, 0);
        // The contact lies on a grid vertex, where the distance is 0 and the push has its full
        // depth.
        EXPECT_NEAR(result.MaximumDisplacement, c.depth, 1e-5f);
        EXPECT_NEAR(result.MaximumMovementSquared, c.depth * c.depth, 1e-6f);
        // For a depth of 0.1 the near side moves from 1 to 0.9, while the far side stays at 1
        // because undented vertices remain there.
        EXPECT_NEAR(bounds.Min().x, 1.0f - c.depth, 1e-5f) << "bounds grow around the dent";
        EXPECT_NEAR(bounds.Max().x, 1.0f, 1e-6f);
    }
}

TEST(VehicleDeformationOperationTest, BodyAndCrushLimitsHoldTheVertex) {
    struct Case {
        const char* name;
        Vector3 start;  // where the vertex is now
        Vector3 origin; // where it was made
        Vector3 normal;
        float depth;
        bool moves;
        bool limited; // moved less than planned
        float maximumCrush;
        Vector3 lowest; // the result lies within [lowest, highest]
        Vector3 highest;
        float largestDistance; // from the original, at most
    };
    const Vector3 n = glm::normalize(Vector3(1.0f, 1.0f, 1.0f));
    const Vector3 inward = glm::normalize(Vector3(-1.0f, 0.0f, -1.0f));
    for (const Case& c : {
             // Crush cap: a depth of 2 would take x from 1 to -1, but the cap of 0.3 stops it at
             // 0.7. Pushed back: the vertex is 2 m from its origin, over the cap of 1.5; the push
             // takes it to about (0.65, 0, 1.65), 1.68 m away, still over the cap but nearer, so
             // it is allowed. Pushed out: (0.5, 0, 2) would be 2.06 m away, so the vertex stays.
             // Outward push: each axis would gain 0.2 / √3 ≈ 0.115, but only z may.
             Case{"crush cap",
                  {1, 0, 0},
                  {1, 0, 0},
                  {-1, 0, 0},
                  2.0f,
                  true,
                  true,
                  0.3f,
                  {0.7f, 0, 0},
                  {0.7f, 0, 0},
                  0.3f},
             Case{"width never passes 2 %",
                  {1, 0, 0},
                  {1, 0, 0},
                  {-1, 0, 0},
                  5.0f,
                  true,
                  true,
                  10.0f,
                  {0.02f, 0, 0},
                  {0.1f, 0, 0},
                  1.0f},
             Case{"already farther than the cap, pushed back",
                  {1, 0, 2},
                  {1, 0, 0},
                  inward,
                  0.5f,
                  true,
                  false,
                  1.5f,
                  {0.6f, 0, 1.6f},
                  {0.7f, 0, 1.7f},
                  2.0f},
             Case{"already farther than the cap, pushed out",
                  {1, 0, 2},
                  {1, 0, 0},
                  {-1, 0, 0},
                  0.5f,
                  false,
                  true,
                  1.5f,
                  {1, 0, 2},
                  {1, 0, 2},
                  2.0f},
             Case{"outward push keeps x and y",
                  {1, 0.3f, 0},
                  {1, 0.3f, 0},
                  n,
                  0.2f,
                  true,
                  true,
                  1.5f,
                  {1, 0.3f, 0.2f / std::sqrt(3.0f)},
                  {1, 0.3f, 0.2f / std::sqrt(3.0f)},
                  0.2f},
         }) {
        std::vector<Vector3> vertices{c.start};
        std::vector<Vector3> original{c.origin};
        ob::Bounds bounds;
        // The contact is placed on the vertex itself, so the planned move is the full depth and
        // any shortfall comes from a limit.
        auto result = Dent(c.start, c.normal, 0.5f, c.depth, c.maximumCrush).Apply(vertices, original, bounds, true);
        const Vector3 v = vertices[0];
        EXPECT_EQ(result.Changed, c.moves) << c.name;
        EXPECT_EQ(result.Limited > 0, c.limited) << c.name;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_GE(v[axis], c.lowest[axis] - 1e-4f) << c.name << " axis " << axis;
            EXPECT_LE(v[axis], c.highest[axis] + 1e-4f) << c.name << " axis " << axis;
        }
        EXPECT_LE(glm::length(v - c.origin), c.largestDistance + 1e-4f) << c.name;
    }
}

TEST(VehicleDeformationOperationTest, EndCompressionFoldsTheFrontAlongItsLengthWithWrinkles) {
    // The front face at z = 2 and one vertex behind the crumple zone's plane (z = 0.4).
    std::vector<Vector3> original = damage_test::GridVertices({-1.0f, -0.5f, 2.0f}, {1, 0, 0}, {0, 1, 0}, 20, 10, 0.1f);
    // Kept as the last element, because the loop below leaves out the last vertex and the final
    // check expects it unchanged.
    original.push_back({0.0f, 0.0f, 0.2f});
    std::vector<Vector3> vertices = original;
    // Depth and crush limit are both larger than the 4 m body, so neither is what stops the fold.
    VehicleDeformationOperation op = Dent({0, 0, 2}, {0, 0, -1}, 0.5f, 10.0f, 10.0f);
    // The corners of the face are about 1.12 m from the contact, beyond the radius of 0.5, yet
    // they must fold as well: end compression is not held to the radius.
    op.EndCompression = 1.0f;
    op.EndDirection = 1.0f;
    ob::Bounds bounds;
    EXPECT_TRUE(op.Apply(vertices, original, bounds, false).Changed);

    float lo = INFINITY, hi = -INFINITY;
    for (size_t i = 0; i + 1 < vertices.size(); ++i) {
        ASSERT_EQ(vertices[i].x, original[i].x);
        ASSERT_EQ(vertices[i].y, original[i].y);
        lo = std::min(lo, vertices[i].z);
        hi = std::max(hi, vertices[i].z);
    }
    // The zone is 2 - 0.4 = 1.6 m long and may be squeezed to between 14 and 22 percent of that,
    // so the face must end between z = 0.624 and 0.752.
    EXPECT_GE(lo, 0.4f + 1.6f * 0.14f - 1e-4f);
    EXPECT_LE(hi, 0.4f + 1.6f * 0.22f + 1e-4f);
    EXPECT_GT(hi - lo, 0.02f) << "the fold is wrinkled, not flat";
    EXPECT_EQ(vertices.back(), original.back());
}

TEST(VehicleDeformationOperationTest, ResetRestoresAndEmptyStepsChangeNothing) {
    const std::vector<Vector3> original = SidePanel();
    std::vector<Vector3> vertices = original;
    for (Vector3& v : vertices) {
        v.x -= 0.3f;
    }
    // A box that has nothing to do with the vertices, so any write to it would show.
    ob::Bounds bounds{{7, 7, 7}, {1, 1, 1}};
    auto reset = VehicleDeformationOperation::MakeReset().Apply(vertices, original, bounds, true);
    EXPECT_TRUE(reset.Changed);
    EXPECT_EQ(vertices, original);
    // A reset restores vertices only; restoring the bounds is left to the caller.
    EXPECT_EQ(bounds, (ob::Bounds{{7, 7, 7}, {1, 1, 1}}));

    VehicleDeformationOperation empty = Dent({1, 0, 0}, {-1, 0, 0}, 0.5f, 0.2f);
    // The contact slot stays filled, so this shows that Count alone decides whether there is
    // anything to apply.
    empty.Count = 0;
    EXPECT_FALSE(empty.Apply(vertices, original, bounds, true).Changed);
    EXPECT_EQ(vertices, original);
}

TEST(VehicleDeformationOperationTest, AVertexArrayLongerThanItsOriginalKeepsItsExtraVertices) {
    const std::vector<Vector3> original = SidePanel();
    std::vector<Vector3> vertices = original;
    // Extra vertices right at the contact: they would be dented if they were read against an original.
    const std::vector<Vector3> extra(5, Vector3(1.0f, 0.0f, 0.0f));
    vertices.insert(vertices.end(), extra.begin(), extra.end());
    std::vector<Vector3> expected = original;

    const VehicleDeformationOperation op = Dent({1, 0, 0}, {-1, 0, 0}, 0.5f, 0.2f);
    ob::Bounds bounds, expectedBounds;
    // Arrays of equal length give the reference result; the longer array must match it over the
    // shared part.
    op.Apply(expected, original, expectedBounds, false);
    op.Apply(vertices, original, bounds, false);
    // This form of std::equal compares as many elements as the first range has, so the extra
    // vertices are left to the next check.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), vertices.begin()));
    EXPECT_TRUE(std::equal(extra.begin(), extra.end(), vertices.begin() + static_cast<ptrdiff_t>(original.size())));

    VehicleDeformationOperation::MakeReset().Apply(vertices, original, bounds, false);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), vertices.begin()));
    EXPECT_TRUE(std::equal(extra.begin(), extra.end(), vertices.begin() + static_cast<ptrdiff_t>(original.size())));
}

TEST(VehicleDeformationOperationTest, AKeptCopyReplaysTheSameDentWhateverHappensToTheSourceArrays) {
    std::vector<Vector3> points{{1, 0, 0}, {1, 0.2f, 0.8f}};
    std::vector<Vector3> normals{{-1, 0, 0}, glm::normalize(Vector3(-1, -0.2f, 0))};
    // The empty contact is a placeholder that SetContacts replaces on the next line.
    VehicleDeformationOperation first = Dent({}, {}, 0.45f, 0.15f);
    first.SetContacts(points, normals, 2);
    VehicleDeformationOperation second = Dent({1, -0.3f, -1.0f}, {-1, 0, 0}, 0.6f, 0.3f);

    const std::vector<Vector3> original = SidePanel();
    std::vector<Vector3> live = original;
    ob::Bounds liveBounds;
    first.Apply(live, original, liveBounds, false);
    // Works on the result of the first dent, so a replay has to apply the operations in the same
    // order.
    second.Apply(live, original, liveBounds, false);

    // Copied before the arrays and `first` are changed below. If an operation only referred to the
    // arrays, the replay would use the new points at (5, 5, 5) and miss the panel.
    const std::vector<VehicleDeformationOperation> kept{first, second};
    // The damage code reuses its arrays and operation for the next impact.
    points.assign(2, Vector3(5.0f));
    first.SetContacts(points, normals, 2);
    first.Depth = 0.9f;

    std::vector<Vector3> replayed = original;
    ob::Bounds replayedBounds;
    for (const VehicleDeformationOperation& op : kept) {
        op.Apply(replayed, original, replayedBounds, false);
    }
    // Exact equality: replaying from the originals must not drift from the live mesh even by
    // rounding.
    EXPECT_EQ(replayed, live);
    EXPECT_EQ(replayedBounds, liveBounds);

    // Contacts beyond the capacity or the given arrays are not taken.
    std::vector<Vector3> many(12, Vector3(1.0f));
    VehicleDeformationOperation op;
    // Both arrays hold 12 entries, so here the operation's own capacity sets the count.
    op.SetContacts(many, many, 12);
    EXPECT_EQ(op.Count, VehicleDeformationOperation::MaxPoints);
    // `normals` holds only two entries, and a contact needs both a point and a normal, so the
    // shorter array decides.
    op.SetContacts(many, normals, 12);
    EXPECT_EQ(op.Count, 2);
}

} // namespace
