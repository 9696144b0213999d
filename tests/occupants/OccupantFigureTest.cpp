/*
 * Builds occupant figures from a pose, a mass and a height and checks them against values written
 * into the tests: masses and hierarchy, joint limits, skin weights and texture colours. The
 * position of a body in figure.bodies is the shared key, because the same number selects its bone
 * in the skin and in the mesh weights: 0 is the pelvis, 2 the head, 3 and 4 the thighs, 5 and 6
 * the legs, 7 to 10 the arms and forearms. One test steps the engine to drive limbs against their
 * joint limits; the others inspect the figure as built or bake its mesh.
 */
#include "occupants/OccupantFigure.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/CharacterJoint.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "platform/render/Texture2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace ob {
namespace {

// Body masses of a 75 kg figure as the seat code expects them.
const std::map<std::string, float> TableMasses = {
    {"Occupant", 15.0f},   {"Spine 1", 22.0f},     {"Head", 6.0f},          {"Left Thigh", 7.5f},
    {"Right Thigh", 7.5f}, {"Left Leg", 4.5f},     {"Right Leg", 4.5f},     {"Left Arm", 2.5f},
    {"Right Arm", 2.5f},   {"Left Forearm", 1.5f}, {"Right Forearm", 1.5f},
};

// The body each one hangs from, by the skeleton.
const std::map<std::string, std::string> ParentOf = {
    {"Spine 1", "Occupant"},        {"Head", "Spine 1"},        {"Left Thigh", "Occupant"},
    {"Right Thigh", "Occupant"},    {"Left Leg", "Left Thigh"}, {"Right Leg", "Right Thigh"},
    {"Left Arm", "Spine 1"},        {"Right Arm", "Spine 1"},   {"Left Forearm", "Left Arm"},
    {"Right Forearm", "Right Arm"},
};

class OccupantFigureTest : public ::testing::Test {
protected:
    // gtest creates a new fixture object for each test, so the engine is constructed before the
    // test body runs and destroyed after it.
    Engine engine;

    // The root must be called Occupant, since it becomes the pelvis body and both tables above
    // look bodies up by name. Nothing here destroys it, so a test that calls Build in a loop
    // gathers several figures with the same names.
    OccupantFigure Build(OccupantPose pose, float totalMass = 75.0f) {
        GameObject* root = GameObject::Create("Occupant");
        OccupantFigureDefinition definition;
        definition.pose = pose;
        definition.totalMass = totalMass;
        return OccupantFigure::Build(*root, definition);
    }
};

TEST_F(OccupantFigureTest, ElevenNamedBodiesWithCollidersTagsLayersAndTheTableMasses) {
    for (OccupantPose pose : {OccupantPose::Seated, OccupantPose::Standing}) {
        // The second total shows that each mass is a share of the whole and not a constant: at 150
        // kg the head must weigh 6 * 150 / 75 = 12 kg. The table adds up to 75, which is what lets
        // the sum check below hold.
        for (float total : {75.0f, 150.0f}) {
            SCOPED_TRACE(std::to_string(total) + (pose == OccupantPose::Seated ? " kg seated" : " kg standing"));
            const OccupantFigure figure = Build(pose, total);
            ASSERT_EQ(figure.bodies.size(), 11u);
            std::set<std::string> names;
            float sum = 0.0f;
            for (Rigidbody* body : figure.bodies) {
                GameObject* object = body->GetGameObject();
                const std::string name = object->GetName();
                names.insert(name);
                EXPECT_EQ(object->GetTag(), "SeatMan") << name;
                EXPECT_EQ(object->GetLayer(), 15) << name;
                EXPECT_TRUE(object->GetComponent<BoxCollider>() != nullptr ||
                            object->GetComponent<CapsuleCollider>() != nullptr)
                    << name;
                // Stops the test on an unknown name, because at() in the next check would throw.
                ASSERT_TRUE(TableMasses.contains(name)) << name;
                EXPECT_NEAR(body->GetMass(), TableMasses.at(name) * total / 75.0f, 1e-4f) << name;
                EXPECT_EQ(body->GetSolverIterations(), 8);
                EXPECT_EQ(body->GetSolverVelocityIterations(), 3);
                EXPECT_FALSE(body->IsKinematic());
                sum += body->GetMass();
                // The pelvis has no entry in ParentOf, so it is the one body skipped here.
                if (ParentOf.contains(name)) {
                    Transform* parent = object->GetTransform()->GetParent();
                    ASSERT_NE(parent, nullptr);
                    EXPECT_EQ(parent->GetGameObject()->GetName(), ParentOf.at(name));
                }
            }
            // Eleven distinct names, each found in a table of eleven, mean that every table entry
            // occurs exactly once.
            EXPECT_EQ(names.size(), 11u);
            EXPECT_NEAR(sum, total, 1e-3f);
            EXPECT_EQ(figure.colliders.size(), 11u);
            EXPECT_EQ(figure.bodies[0]->GetGameObject()->GetName(), "Occupant") << "the root is the pelvis";
        }
    }
}

TEST_F(OccupantFigureTest, HeightScalesTheFigure) {
    // Takes the top of the head's capsule: half its height up local Y from its centre, then into
    // world space. It needs body 2 to carry a capsule collider that lies along Y.
    auto crown = [](const OccupantFigure& figure) {
        auto* head = figure.bodies[2]->GetGameObject()->GetComponent<CapsuleCollider>();
        const Transform* t = head->GetTransform();
        return t->TransformPoint(head->GetCenter() + Vector3(0.0f, head->GetHeight() * 0.5f, 0.0f)).y;
    };
    // The table has no foot body, so the lower end of the left leg's capsule serves as the sole.
    auto sole = [](const OccupantFigure& figure) {
        auto* leg = figure.bodies[5]->GetGameObject()->GetComponent<CapsuleCollider>();
        const Transform* t = leg->GetTransform();
        return t->TransformPoint(leg->GetCenter() - Vector3(0.0f, leg->GetHeight() * 0.5f, 0.0f)).y;
    };
    for (float height : {1.75f, 1.5f, 2.0f}) {
        GameObject* root = GameObject::Create("Occupant");
        OccupantFigureDefinition definition;
        definition.pose = OccupantPose::Standing;
        definition.heightMetres = height;
        const OccupantFigure figure = OccupantFigure::Build(*root, definition);
        // The tolerance grows with the figure: 3 % is 0.0525 m at 1.75 m and 0.06 m at 2 m.
        EXPECT_NEAR(crown(figure) - sole(figure), height, 0.03f * height) << height;
        // The root is the pelvis and is not moved after its creation, so the sole's negated height
        // equals the pelvis height only while the root sits at y = 0.
        EXPECT_NEAR(-sole(figure), OccupantFigure::StandingPelvisHeight(height), 0.01f) << height;
    }
}

TEST_F(OccupantFigureTest, JointsTieEachBodyToItsParentWithAnatomicalLimitsFromThePose) {
    // Angles are in degrees, with low and high for the twist axis that carries the bend. The pose
    // shifts that range without changing its width: a standing hip allows -20 to 110, and sitting
    // takes 90 off both ends to give -110 to 20, still 130 degrees wide.
    struct Limits {
        const char* body;
        OccupantPose pose;
        float low, high, swing1, swing2;
    };
    // Bends are measured from the built pose: a seated hip has used 90 of its 110 degrees of flexion.
    const Limits cases[] = {
        {"Spine 1", OccupantPose::Seated, -25, 40, 20, 25},
        {"Head", OccupantPose::Standing, -45, 55, 30, 60},
        {"Left Thigh", OccupantPose::Seated, -110, 20, 35, 30},
        {"Right Thigh", OccupantPose::Standing, -20, 110, 35, 30},
        {"Left Leg", OccupantPose::Seated, -90, 50, 3, 5},
        {"Right Leg", OccupantPose::Standing, -3, 137, 3, 5},
        {"Left Arm", OccupantPose::Seated, -60, 100, 80, 60},
        {"Right Forearm", OccupantPose::Seated, -50, 90, 5, 70},
        {"Left Forearm", OccupantPose::Standing, -10, 130, 5, 70},
    };
    for (const Limits& c : cases) {
        SCOPED_TRACE(c.body);
        const OccupantFigure figure = Build(c.pose);
        ASSERT_EQ(figure.joints.size(), 10u);
        const CharacterJoint* joint = nullptr;
        // Searching by name keeps the test independent of the order of figure.joints.
        for (const CharacterJoint* j : figure.joints) {
            if (j->GetGameObject()->GetName() == c.body) {
                joint = j;
            }
        }
        ASSERT_NE(joint, nullptr);
        EXPECT_EQ(joint->GetConnectedBody()->GetGameObject()->GetName(), ParentOf.at(c.body))
            << "the joint sits on the body it moves";
        // Compares pointers as well as names, since the figures of earlier cases have bodies with
        // the same names and a joint tied to one of those would pass the check above.
        EXPECT_EQ(joint->GetConnectedBody(),
                  joint->GetTransform()->GetParent()->GetGameObject()->GetComponent<Rigidbody>());
        // A zero anchor puts the pivot at the moved body's own origin, so each limb turns about
        // the point where its transform sits.
        EXPECT_EQ(joint->GetAnchor(), Vector3(0.0f));
        EXPECT_NEAR(joint->GetLowTwistLimit().limit, c.low, 1e-4f);
        EXPECT_NEAR(joint->GetHighTwistLimit().limit, c.high, 1e-4f);
        EXPECT_NEAR(joint->GetSwing1Limit().limit, c.swing1, 1e-4f);
        EXPECT_NEAR(joint->GetSwing2Limit().limit, c.swing2, 1e-4f);
    }
}

TEST_F(OccupantFigureTest, SeatedPoseBendsHipsAndKneesARightAngle) {
    const OccupantFigure figure = Build(OccupantPose::Seated);
    // Limbs run down their local Y axis, so the negated up vector points from the joint towards
    // the far end.
    auto along = [&](int body) { return figure.bodies[static_cast<size_t>(body)]->GetTransform()->Up() * -1.0f; };
    for (int thigh : {3, 4}) {
        // A dot product within 1e-4 of 1 allows about 0.8 degrees of error.
        EXPECT_NEAR(Vec3::Dot(along(thigh), Vec3::Forward()), 1.0f, 1e-4f) << "thighs point forward";
    }
    for (int leg : {5, 6}) {
        EXPECT_NEAR(Vec3::Dot(along(leg), Vec3::Down()), 1.0f, 1e-4f) << "shins hang down";
    }
    // The standing figure is the counterpart: the same thigh now has its up axis along world up,
    // so the bend comes from the pose and not from how the bone is laid out.
    const OccupantFigure standing = Build(OccupantPose::Standing);
    EXPECT_NEAR(Vec3::Dot(standing.bodies[3]->GetTransform()->Up(), Vec3::Up()), 1.0f, 1e-4f);
}

TEST_F(OccupantFigureTest, SkinBindsToTheBonesWithKneesAndElbowsOnTwoBones) {
    const OccupantFigure figure = Build(OccupantPose::Seated);
    const SkinnedMeshRenderer& skin = *figure.skin;
    ASSERT_EQ(skin.bones.size(), 11u);
    for (size_t i = 0; i < 11; ++i) {
        // Bones follow the order of the bodies, which is why the weight indices below can be read
        // as body numbers.
        EXPECT_EQ(skin.bones[i].Get(), figure.bodies[i]->GetTransform());
    }
    const Mesh& mesh = *skin.sharedMesh;
    ASSERT_TRUE(mesh.IsValid());
    ASSERT_EQ(mesh.boneWeights.size(), mesh.vertices.size());
    ASSERT_EQ(mesh.bindposes.size(), 11u);
    EXPECT_GT(mesh.IndexCount(), 0u);

    std::set<std::pair<int, int>> blended;
    std::set<int> used;
    for (const BoneWeight& w : mesh.boneWeights) {
        EXPECT_NEAR(w.weight0 + w.weight1 + w.weight2 + w.weight3, 1.0f, 1e-5f);
        // With the last two weights at zero, no vertex hangs on more than two bones.
        EXPECT_EQ(w.weight2 + w.weight3, 0.0f);
        used.insert(w.boneIndex0);
        if (w.weight1 > 0.0f) {
            // The lower index goes first, so that (5, 3) and (3, 5) count as one pair.
            blended.insert({std::min(w.boneIndex0, w.boneIndex1), std::max(w.boneIndex0, w.boneIndex1)});
        }
    }
    EXPECT_EQ(used.size(), 11u) << "every bone carries part of the mesh";
    // Thigh-leg (3-5, 4-6) and arm-forearm (7-9, 8-10): the knees and elbows, and nothing else.
    EXPECT_EQ(blended, (std::set<std::pair<int, int>>{{3, 5}, {4, 6}, {7, 9}, {8, 10}}));

    // In the bind pose the skinned mesh is the mesh; bending a knee moves its blended ring half as far
    // as the foot's fully weighted vertices.
    Mesh baked;
    // This bake has to come before the leg is turned, because the baked vertices equal the mesh
    // only while the bones stand as they were bound.
    const_cast<SkinnedMeshRenderer&>(skin).BakeMesh(baked);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        ASSERT_LT(Vec3::Distance(baked.vertices[i], mesh.vertices[i]), 1e-4f) << i;
    }
    Transform* leg = figure.bodies[5]->GetTransform();
    // Multiplying on the right turns the leg about its own X axis. No other body hangs from the
    // leg, so bone 5 is the only one that moves.
    leg->SetLocalRotation(leg->GetLocalRotation() * Quat::AngleAxis(40.0f, Vec3::Right()));
    const_cast<SkinnedMeshRenderer&>(skin).BakeMesh(baked);
    float blendedMove = 0.0f;
    float footMove = 0.0f;
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const BoneWeight& w = mesh.boneWeights[i];
        const float moved = Vec3::Distance(baked.vertices[i], mesh.vertices[i]);
        if (w.weight1 > 0.0f && (w.boneIndex0 == 5 || w.boneIndex1 == 5)) {
            blendedMove = std::max(blendedMove, moved);
        } else if (w.boneIndex0 == 5) {
            footMove = std::max(footMove, moved);
        } else if (w.boneIndex0 != 5) {
            EXPECT_LT(moved, 1e-4f) << "a vertex of another bone moved";
        }
    }
    EXPECT_GT(blendedMove, 0.0f);
    // Compares the largest move of each group. A fully weighted vertex at distance r from the axis
    // moves 2 * r * sin(20°), about 0.68 r, so the far end of the shin travels furthest.
    EXPECT_GT(footMove, 4.0f * blendedMove) << "the knee ring bends less than the shin";
}

TEST_F(OccupantFigureTest, TextureIsPaintedInTheFigureColours) {
    // Scans until one pixel matches in red, green and blue; alpha is ignored. The 0.01 margin
    // leaves room for rounding to 8 bits, where one step is about 0.004.
    auto has = [](const Texture2D& texture, const Color& wanted) {
        for (int y = 0; y < texture.Height(); ++y) {
            for (int x = 0; x < texture.Width(); ++x) {
                const Color c = texture.GetPixel(x, y);
                if (std::abs(c.r - wanted.r) < 0.01f && std::abs(c.g - wanted.g) < 0.01f &&
                    std::abs(c.b - wanted.b) < 0.01f) {
                    return true;
                }
            }
        }
        return false;
    };
    const OccupantColors dummy = OccupantColors::CrashTestDummy();
    const auto dummyTexture = OccupantFigure::MakeTexture(dummy);
    EXPECT_TRUE(has(*dummyTexture, dummy.top));
    EXPECT_TRUE(has(*dummyTexture, dummy.marker));
    // These three checks look at the palette itself, so that the texture checks above cannot pass
    // with some other pair of colours.
    EXPECT_GT(dummy.top.r, 0.9f) << "yellow";
    EXPECT_LT(dummy.top.b, 0.2f) << "yellow";
    EXPECT_LT(dummy.marker.r + dummy.marker.g + dummy.marker.b, 0.3f) << "black";

    // Build sets only the pose and the mass, so the figure must come out in the default colours.
    const OccupantColors clothes;
    const OccupantFigure figure = Build(OccupantPose::Seated);
    auto texture = std::dynamic_pointer_cast<Texture2D>(figure.skin->GetSharedMaterial()->GetMainTexture());
    ASSERT_NE(texture, nullptr);
    for (const Color& c : {clothes.skin, clothes.top, clothes.bottoms, clothes.shoes}) {
        EXPECT_TRUE(has(*texture, c));
    }
    // The dummy's yellow must be absent, which shows that the two palettes do not mix.
    EXPECT_FALSE(has(*texture, dummy.top));
}

TEST_F(OccupantFigureTest, KneesBendOnlyBackwardAndElbowsOnlyForward) {
    struct Case {
        int body;       // the limb driven, with what hangs from it; every other body is held
        Vector3 spin;   // rad/s, world
        float minAngle; // degrees the limb turns from its parent at least / at most
        float maxAngle;
    };
    const Case cases[] = {
        {5, {3, 0, 0}, 60, 140},  // the shin swings back: the knee bends
        {5, {-3, 0, 0}, 0, 8},    // swung forward it stops straight
        {9, {-3, 0, 0}, 60, 140}, // the forearm swings forward: the elbow bends
        {9, {3, 0, 0}, 0, 12},    // and does not bend backwards
        {3, {-3, 0, 0}, 60, 115}, // the thigh lifts forward
        {3, {3, 0, 0}, 0, 25},    // but hardly backward
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(OccupantFigure::BodyNames[static_cast<size_t>(c.body)]) + " spun " +
                     std::to_string(c.spin.x));
        GameObject* root = GameObject::Create("Occupant");
        root->GetTransform()->SetPosition({0, 5, 0});
        OccupantFigureDefinition definition;
        definition.pose = OccupantPose::Standing;
        const OccupantFigure figure = OccupantFigure::Build(*root, definition);
        Rigidbody* limb = figure.bodies[static_cast<size_t>(c.body)];
        for (Rigidbody* body : figure.bodies) {
            // Only direct children are freed with the limb. That is enough, as a thigh carries
            // just its leg and a leg or forearm carries nothing.
            const bool free = body->GetTransform() == limb->GetTransform() ||
                              body->GetTransform()->GetParent() == limb->GetTransform();
            body->SetIsKinematic(!free);
            body->SetUseGravity(false);
        }
        // The parent is held kinematic, so its up axis is a fixed reference for the angle.
        const Transform* parent = limb->GetTransform()->GetParent();
        float angle = 0.0f;
        for (int step = 0; step < 60; ++step) {
            // The spin is set again before each tick, so the limb keeps pushing against its limit.
            // Unhindered, 3 rad/s over 60 * 0.015 = 0.9 s would turn it about 155 degrees, beyond
            // every maximum in the table, so only the joint can keep it within range.
            limb->SetAngularVelocity(c.spin);
            engine.Tick(0.015);
            // The angle has no sign; the direction under test comes from the sign of the spin.
            // Each step overwrites the last, so the checks see the final position.
            angle = Vec3::Angle(parent->Up(), limb->GetTransform()->Up());
        }
        EXPECT_GE(angle, c.minAngle);
        EXPECT_LE(angle, c.maxAngle);
        // The next case builds its figure in the same place, where this one would be in the way.
        DestroyImmediate(root);
    }
}

} // namespace
} // namespace ob
