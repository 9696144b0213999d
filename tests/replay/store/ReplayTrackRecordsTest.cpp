/*
 * Checks the equality tests that decide whether a new sample extends the stored run or starts
 * another one, for renderers, debris, colliders and lights. One baseline record per kind is filled
 * in first; each case then copies its baseline, changes one field and asks the kind's own
 * predicate whether both count as the same. Poses, velocities and colours have a tolerance, while
 * flags, physics settings and references must match exactly. A predicate that overlooks a field
 * would silently drop that change from a replay, so a field added to one of these records needs a
 * case here too.
 */
#include "replay/store/Tavik_ReplayData_Debris.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Mesh.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using ob::Vector3;
using Data = Tavik_ReplayData;

// Moves below and above the shared tolerances: squared distances of 2.5e-9 and 4e-8 against 1e-8,
// rotations of 0.005° and 0.1°, colour steps of 1e-6 and 1e-4 against 1e-10.
constexpr float Within = 5e-5f;
// Four times Within, so its square is sixteen times larger and lands on the other side of the
// limit.
constexpr float Over = 2e-4f;
// The baseline rotation is deliberately not the identity, so the checks do not depend on a
// rotation whose vector part is zero.
const ob::Quaternion Turned = ob::Quat::AngleAxis(15.0f, {0.0f, 1.0f, 0.0f});
// The extra turn is applied in the turned frame and about another axis than the first, so the
// result differs from Turned by exactly `degrees`, whatever the first rotation was.
ob::Quaternion Nudged(float degrees) { return Turned * ob::Quat::AngleAxis(degrees, {1.0f, 0.0f, 0.0f}); }

// Whether a stored sample absorbs the next one: every field of every merging record, changed within
// its tolerance or beyond it.
TEST(ReplayTrackRecordsTest, MergingPredicatesTellARepeatFromAChange) {
    // The engine has to exist before the two parents are created, and it outlives the records that
    // point to their transforms.
    ob::Engine engine;
    ob::Transform* parent = ob::GameObject::Create("parent")->GetTransform();
    ob::Transform* otherParent = ob::GameObject::Create("other parent")->GetTransform();
    auto mesh = std::make_shared<ob::Mesh>("mesh");
    // Equal in content but a different object. Meshes and material lists are compared by identity,
    // so a look-alike must end the run; the second material list below serves the same purpose.
    auto sameLookingMesh = std::make_shared<ob::Mesh>(*mesh);
    auto track = Tavik_ReplayGeometry::Create(mesh);
    // The state is read before and after one added operation, giving two different states of a
    // single geometry track. The test uses the pointers only to tell one state from the other.
    const Tavik_ReplayGeometry::State* before = track->Current().get();
    track->Add(VehicleDeformationOperation{});
    const Tavik_ReplayGeometry::State* after = track->Current().get();
    auto materials = std::make_shared<const ReplayMaterialList>();
    auto sameLookingMaterials = std::make_shared<const ReplayMaterialList>();

    // Fields not set here, such as LocalPosition, WheelOffset, CarSpace and WheelSpace, keep their
    // defaults, and cases change those as well. The set values are mostly non-zero, so switching a
    // flag off is a real change.
    Data::VisualFrame visual;
    visual.Position = {1.0f, 2.0f, 3.0f};
    visual.Scale = Vector3(1.0f);
    visual.Rotation = visual.LocalRotation = visual.WheelRotation = Turned;
    visual.Active = visual.Enabled = visual.ActiveSelf = true;
    visual.Mesh = mesh;
    visual.Geometry = before;
    visual.Materials = materials;
    visual.Parent = parent;
    // Kinematic, Constraints, Interpolation and Detection stay at their defaults; the cases below
    // set them to another value.
    Data::DebrisFrame debris;
    debris.HasBody = debris.Gravity = debris.Collisions = true;
    debris.Mass = 3.0f;
    debris.LinearDamping = 0.1f;
    debris.AngularDamping = 0.05f;
    debris.Layer = 4;
    debris.Velocity = {0.0f, -2.0f, 5.0f};
    debris.AngularVelocity = {1.0f, 0.0f, 0.0f};
    Data::ColliderFrame collider;
    collider.Mesh = mesh;
    collider.Geometry = before;
    collider.Enabled = true;
    Data::LightFrame light;
    light.Position = {0.5f, 1.0f, 2.0f};
    light.Rotation = Turned;
    light.Color = {1.0f, 0.8f, 0.2f, 1.0f};
    light.Intensity = 2.0f;
    light.Range = 10.0f;
    light.SpotAngle = 30.0f;
    light.Active = true;

    // `same` is run only in the loop at the end, so building the table compares nothing yet.
    struct Case {
        const char* name;
        std::function<bool()> same;
        bool merges;
    };
    // Wraps a change into a comparison. The baseline is captured by reference and copied on each
    // run, so a change never reaches the next case; the change itself is captured by value because
    // the wrapper's argument is gone by the time the case runs. The baseline must therefore stay
    // in scope and unmodified until the loop has finished.
    auto renderer = [&](auto change) {
        return [&visual, change] {
            Data::VisualFrame next = visual;
            change(next);
            return Data::Visual::SameFrame(visual, next);
        };
    };
    // Debris has two kinds of fields: both velocities are compared with the position tolerance,
    // while mass and damping must be equal.
    auto loose = [&](auto change) {
        return [&debris, change] {
            Data::DebrisFrame next = debris;
            change(next);
            return Data::DebrisFrame::Same(debris, next);
        };
    };
    // A collider record has no measured values, only a flag and references, so there is no
    // within-tolerance case for it.
    auto shape = [&](auto change) {
        return [&collider, change] {
            Data::ColliderFrame next = collider;
            change(next);
            return Data::ColliderFrame::Same(collider, next);
        };
    };
    // Light poses and colour are tolerant, but intensity, range and spot angle are not.
    auto lamp = [&](auto change) {
        return [&light, change] {
            Data::LightFrame next = light;
            change(next);
            return Data::LightFrame::Same(light, next);
        };
    };
    using V = Data::VisualFrame;
    using D = Data::DebrisFrame;
    using C = Data::ColliderFrame;
    using L = Data::LightFrame;
    // A negated quaternion is the same rotation, so it has to merge even though all four numbers
    // differ. The colour steps squared are 1e-12 and 1e-8, one on each side of 1e-10. The changes
    // by a hair add 1e-6 to 3 and to 2, where neighbouring floats lie about 2.4e-7 apart, so the
    // stored value really changes and only an exact comparison notices it.
    const std::vector<Case> cases = {
        {"renderer unchanged", renderer([](V&) {}), true},
        {"renderer position within", renderer([](V& f) { f.Position.x += Within; }), true},
        {"renderer position over", renderer([](V& f) { f.Position.x += Over; }), false},
        {"renderer scale over", renderer([](V& f) { f.Scale.y += Over; }), false},
        {"renderer local position over", renderer([](V& f) { f.LocalPosition.z += Over; }), false},
        {"renderer wheel offset within", renderer([](V& f) { f.WheelOffset.z += Within; }), true},
        {"renderer wheel offset over", renderer([](V& f) { f.WheelOffset.z += Over; }), false},
        {"renderer rotation within", renderer([](V& f) { f.Rotation = Nudged(0.005f); }), true},
        {"renderer rotation negated", renderer([](V& f) { f.Rotation = -f.Rotation; }), true},
        {"renderer rotation over", renderer([](V& f) { f.Rotation = Nudged(0.1f); }), false},
        {"renderer local rotation over", renderer([](V& f) { f.LocalRotation = Nudged(0.1f); }), false},
        {"renderer wheel rotation over", renderer([](V& f) { f.WheelRotation = Nudged(0.1f); }), false},
        {"renderer hidden", renderer([](V& f) { f.Active = false; }), false},
        {"renderer disabled", renderer([](V& f) { f.Enabled = false; }), false},
        {"renderer object inactive", renderer([](V& f) { f.ActiveSelf = false; }), false},
        {"renderer into car space", renderer([](V& f) { f.CarSpace = true; }), false},
        {"renderer into wheel space", renderer([](V& f) { f.WheelSpace = true; }), false},
        {"renderer mesh copy of the same look", renderer([&](V& f) { f.Mesh = sameLookingMesh; }), false},
        {"renderer next geometry state", renderer([&](V& f) { f.Geometry = after; }), false},
        {"renderer material list of the same look", renderer([&](V& f) { f.Materials = sameLookingMaterials; }), false},
        {"renderer parent", renderer([&](V& f) { f.Parent = otherParent; }), false},

        {"debris unchanged", loose([](D&) {}), true},
        {"debris velocity within", loose([](D& f) { f.Velocity.y += Within; }), true},
        {"debris velocity over", loose([](D& f) { f.Velocity.y += Over; }), false},
        {"debris angular velocity within", loose([](D& f) { f.AngularVelocity.x += Within; }), true},
        {"debris angular velocity over", loose([](D& f) { f.AngularVelocity.x += Over; }), false},
        {"debris mass by a hair", loose([](D& f) { f.Mass += 1e-6f; }), false},
        {"debris linear damping", loose([](D& f) { f.LinearDamping = 0.2f; }), false},
        {"debris angular damping", loose([](D& f) { f.AngularDamping = 0.2f; }), false},
        {"debris body gone", loose([](D& f) { f.HasBody = false; }), false},
        {"debris kinematic", loose([](D& f) { f.Kinematic = true; }), false},
        {"debris gravity", loose([](D& f) { f.Gravity = false; }), false},
        {"debris collisions", loose([](D& f) { f.Collisions = false; }), false},
        {"debris layer", loose([](D& f) { f.Layer = 5; }), false},
        {"debris constraints", loose([](D& f) { f.Constraints = ob::RigidbodyConstraints::FreezeRotationY; }), false},
        {"debris interpolation", loose([](D& f) { f.Interpolation = ob::RigidbodyInterpolation::Interpolate; }), false},
        {"debris detection", loose([](D& f) { f.Detection = ob::CollisionDetectionMode::Continuous; }), false},

        {"collider unchanged", shape([](C&) {}), true},
        {"collider disabled", shape([](C& f) { f.Enabled = false; }), false},
        {"collider mesh copy of the same look", shape([&](C& f) { f.Mesh = sameLookingMesh; }), false},
        {"collider next geometry state", shape([&](C& f) { f.Geometry = after; }), false},

        {"light unchanged", lamp([](L&) {}), true},
        {"light colour within", lamp([](L& f) { f.Color.g += 1e-6f; }), true},
        {"light colour over", lamp([](L& f) { f.Color.g += 1e-4f; }), false},
        {"light alpha over", lamp([](L& f) { f.Color.a -= 1e-4f; }), false},
        {"light intensity by a hair", lamp([](L& f) { f.Intensity += 1e-6f; }), false},
        {"light range", lamp([](L& f) { f.Range = 11.0f; }), false},
        {"light spot angle", lamp([](L& f) { f.SpotAngle = 31.0f; }), false},
        {"light off", lamp([](L& f) { f.Active = false; }), false},
        {"light into car space", lamp([](L& f) { f.CarSpace = true; }), false},
        {"light position within", lamp([](L& f) { f.Position.z += Within; }), true},
        {"light position over", lamp([](L& f) { f.Position.z += Over; }), false},
        {"light rotation within", lamp([](L& f) { f.Rotation = Nudged(0.005f); }), true},
        {"light rotation over", lamp([](L& f) { f.Rotation = Nudged(0.1f); }), false},
    };
    // EXPECT lets the loop go on after a mismatch, so one run lists all fields that are judged
    // wrongly, by name.
    for (const Case& c : cases) {
        EXPECT_EQ(c.same(), c.merges) << c.name;
    }
}

} // namespace
