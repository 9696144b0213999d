#pragma once

#include "platform/core/Bounds.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace ob {
class Collider;
class Rigidbody;
class Transform;
} // namespace ob

class ManController;
class Tavik_CarControllerV3;

// The collision look-ahead of one recorder's car (its owner) while a replay moves it: will the
// owner, going from its pose now to a recorded pose `seconds` later, touch another car or a standing
// dummy that moves on with its own velocity? Three tests, each far cheaper than the next: the
// distance of the bodies against both travels and both cached radii, the swept boxes of both
// collider sets, and last the physics engine's penetration query of collider pairs at up to 17 poses
// along both paths. Collider lists of other cars are cached per car handle and collected again only
// when that car's ReplayVisualRevision changes; within one pass (BeginPass … EndPass) the owner's
// swept boxes and shape poses are made once for all the objects tested. Once the lists have grown to
// the cars' collider counts a pass allocates nothing. Main thread only.
class VehicleReplayPrediction {
public:
    // Added to every collider reach, metres: a body may move a little between two collections.
    static constexpr float RadiusMargin = 2.0f;
    // Angular speeds below this (rad/s) count as no rotation.
    static constexpr float MinAngularSpeed = 0.0001f;
    // One test pose per this much relative travel, metres.
    static constexpr float StepLength = 0.08f;
    // A radian of rotation of either body counts as this much travel, metres: a car's corners
    // are about that far from its centre.
    static constexpr float MetresPerRadian = 4.0f;
    // Test steps along a path, so at most MaxSteps + 1 poses.
    static constexpr int MaxSteps = 16;
    // Shape lists are sized for this many colliders, so a car's lists never grow in a pass.
    static constexpr size_t ShapeCapacity = 64;
    // Quaternion dot products above this are the same rotation (acos is too coarse there).
    static constexpr float SameRotationDot = 0.999999f;

    // One usable collider of a body under test.
    struct Shape {
        ob::Ref<ob::Collider> Collider;
        ob::Ref<ob::Transform> Transform;
        ob::Vector3 Minimum{0.0f}; // world box swept over the whole travel, padded for rotation
        ob::Vector3 Maximum{0.0f};
        ob::Vector3 Offset{0.0f};                        // collider position relative to the body pose, body space, m
        ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f}; // collider rotation relative to the body rotation
        int32_t Layer = 0;                               // the collider object's physics layer
    };

    // The cached colliders of another car.
    struct Target {
        std::vector<ob::Ref<ob::Collider>> Colliders; // every collider under the car, inactive included
        int32_t Revision = -1;                        // the car's ReplayVisualRevision when collected
        float Radius = 0.0f;                          // reach of the usable colliders around the body, m
    };

    // A body pose at one test step.
    struct Pose {
        ob::Vector3 Position{0.0f};
        ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    };

    VehicleReplayPrediction();

    // Binds the look-ahead to `car` (a playback starts): its colliders and reach are collected and
    // every cache is emptied.
    void Reset(Tavik_CarControllerV3* car);
    // Starts one pass (one replayed car against everything live): the owner's colliders are
    // collected again when its ReplayVisualRevision moved, and its swept boxes and shape poses
    // are then made once for the whole pass.
    void BeginPass();
    // Ends the pass; outside one every test computes the owner's boxes afresh.
    void EndPass();

    // Whether the owner, moving to `destination`/`rotation` within `seconds`, touches `other`,
    // which moves on with its velocity (its recorded one while a replay drives it). On a hit, `hit`
    // is the other car's collider that is touched and `fraction` the share of the path (0 now, 1 at
    // the destination) at which it first is; else null and 0.
    bool Predict(Tavik_CarControllerV3* other, const ob::Vector3& destination, const ob::Quaternion& rotation,
                 float seconds, ob::Collider*& hit, float& fraction);
    // The same against a standing dummy moving with its standing body; a fallen dummy, one that is
    // disabled or one that a dummy replay moves is never hit.
    bool Predict(ManController* mannequin, const ob::Vector3& destination, const ob::Quaternion& rotation,
                 float seconds, ob::Collider*& hit, float& fraction);

    // ---- the pieces of the test (static: no state of the look-ahead) ----

    // The reach (m) of the usable colliders around `body`'s position plus RadiusMargin; the margin
    // alone when none is usable.
    static float Radius(std::span<const ob::Ref<ob::Collider>> colliders, const ob::Rigidbody* body);
    // The collider exists, is enabled, its object is active in the scene, it is no trigger, it
    // belongs to `body`, and it is a box, sphere, capsule or convex mesh with a mesh.
    static bool Usable(const ob::Collider* collider, const ob::Rigidbody* body);
    // The world box of `collider` placed by `transform` (its own), from the collider's settings
    // rather than the physics world's copy, so moved-but-unsynced objects are seen where they are.
    static ob::Bounds ShapeBounds(const ob::Collider& collider, const ob::Transform& transform);
    // Fills `shapes` with the usable colliders of `body` (at `position`), each box swept by `travel`
    // (m) and padded for `angle` radians of rotation; returns the box of them all (empty at the
    // origin when there is none).
    static ob::Bounds PrepareBounds(std::span<const ob::Ref<ob::Collider>> colliders, const ob::Rigidbody* body,
                                    const ob::Vector3& position, const ob::Vector3& travel, float angle,
                                    std::vector<Shape>& shapes);
    // Each shape's pose relative to a body at `position`/`rotation`, and its layer.
    static void PrepareShapes(std::vector<Shape>& shapes, const ob::Vector3& position, const ob::Quaternion& rotation);
    // The angle between two rotations, radians.
    static float AngleBetween(const ob::Quaternion& a, const ob::Quaternion& b);
    // Test steps for a relative travel (m) and the rotation of both bodies (rad): one per
    // StepLength, 1 to MaxSteps (1 for a value that is not finite).
    static int StepCount(float relativeTravel, float rotationRadians);

    // ---- readouts ----

    Tavik_CarControllerV3* Owner() const { return owner.Get(); }
    float OwnRadius() const { return ownRadius; }
    // Penetration queries asked of the physics engine since Reset.
    int64_t PenetrationQueries() const { return penetrationQueries; }
    // Test steps of the last test that reached the pose stage (0 before one did).
    int LastStepCount() const { return lastSteps; }
    // The cached colliders of `car`, or null when it has none yet.
    const Target* FindTarget(const Tavik_CarControllerV3* car) const;

private:
    // The exact stage shared by both forms: `body` moving with `velocity`/`angularVelocity`.
    bool PredictBody(ob::Rigidbody& body, std::span<const ob::Ref<ob::Collider>> colliders, float radius,
                     const ob::Vector3& velocity, const ob::Vector3& angularVelocity, const ob::Vector3& destination,
                     const ob::Quaternion& rotation, float seconds, ob::Collider*& hit, float& fraction);
    void CollectOwn();
    Target& TargetOf(Tavik_CarControllerV3& car);

    // running
    std::vector<ob::Ref<ob::Collider>> ownColliders; // every collider under the owner, inactive included
    std::vector<Shape> ownShapes;                    // the owner's usable colliders of this test
    std::vector<Shape> otherShapes;                  // the same for the object under test
    std::array<Pose, MaxSteps + 1> ownPoses{};       // owner body pose at each test step
    std::array<Pose, MaxSteps + 1> otherPoses{};     // the other body's pose at each test step
    bool reuseOwnShapes = false;                     // inside a pass: own boxes and shapes are made once
    bool ownBoundsPrepared = false;                  // ownShapes' swept boxes hold for this pass
    bool ownShapesPrepared = false;                  // ownShapes' relative poses hold for this pass
    ob::Bounds preparedOwnBounds;                    // the owner's swept box of this pass
    std::unordered_map<ob::Ref<Tavik_CarControllerV3>, Target> targets; // other cars' colliders, by handle
    std::vector<ob::Ref<Tavik_CarControllerV3>> removedTargets;         // scratch of destroyed cars to drop
    ob::Ref<Tavik_CarControllerV3> owner;                               // the recorder's car
    float ownRadius = RadiusMargin; // reach of the owner's usable colliders around its body, m
    int32_t ownRevision = 0;        // the owner's ReplayVisualRevision when ownColliders was collected
    int64_t penetrationQueries = 0; // since Reset
    int lastSteps = 0;              // steps of the last exact test
};
