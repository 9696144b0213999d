#pragma once

#include "platform/core/Bounds.h"
#include "platform/core/Math.h"

#include <array>
#include <cstdint>
#include <span>

// One deformation step of one mesh: every matrix and number it needs, so that the damage code can
// apply it to a live mesh and a recording can keep it and apply it again, in order, to a copy of the
// mesh's original vertices with the same result. A plain value: it owns its contact points and
// normals, so a copy stays valid whatever the damage code does with its own arrays afterwards.
struct VehicleDeformationOperation {
    // Contacts a step can carry: a batch keeps at most 8 points (car-to-car impacts merge into one).
    static constexpr int MaxPoints = 8;

    // What Apply did. The counting fields are filled only when measuring.
    struct Result {
        int32_t Candidates = 0;
        // Vertices that moved at least 0.1 mm.
        int32_t Moved = 0;
        // Vertices whose squared movement stayed below 0.99 times the squared planned push.
        int32_t Limited = 0;
        float MaximumMovementSquared = 0.0f;
        // Largest distance (m, world scale) of a written vertex from its original position; always filled.
        float MaximumDisplacement = 0.0f;
        // At least one vertex was written (always true for a reset).
        bool Changed = false;
    };

    // Mesh space to world, and back, at the time of the impact.
    ob::Matrix4x4 ToWorld{1.0f};
    ob::Matrix4x4 ToLocal{1.0f};
    // World to car body space, and back.
    ob::Matrix4x4 WorldToBody{1.0f};
    ob::Matrix4x4 BodyToWorld{1.0f};
    // The undeformed car body's bounds in body space.
    ob::Bounds BodyBounds;
    // Contact points (world) and push directions (world, unit or zero); the first Count are used.
    std::array<ob::Vector3, MaxPoints> Points{};
    std::array<ob::Vector3, MaxPoints> Normals{};
    int32_t Count = 0;
    // Dent radius and largest push at a contact point, metres.
    float Radius = 0.0f;
    float Depth = 0.0f;
    // Largest distance a vertex may end up from its original position, unless it is already farther.
    float MaximumCrush = 0.0f;
    // 0..1: share of end compression (a whole front or rear end folding towards the middle).
    float EndCompression = 0.0f;
    // +1 for an impact at the front half, -1 at the rear half.
    float EndDirection = 1.0f;
    // Extra length of the crumple zone for end compression, metres.
    float ExtraEndDepth = 0.0f;
    // Restore the original vertices instead of deforming.
    bool Reset = false;

    // A step that puts a mesh back to its original vertices.
    static VehicleDeformationOperation MakeReset();

    // Copies the first `count` points and normals (at most MaxPoints, and no more than either array
    // holds) into the operation and sets Count.
    void SetContacts(std::span<const ob::Vector3> points, std::span<const ob::Vector3> normals, int count);

    // Moves `vertices` (mesh space, in place) against `original`, the undeformed vertices of the same
    // mesh, and grows `bounds` (mesh space) around every vertex it writes. Only the vertices that both
    // arrays hold are touched: vertices past the end of `original` have no reference and stay as they
    // are. A reset copies `original` over them and leaves `bounds` alone. Allocates nothing.
    Result Apply(std::span<ob::Vector3> vertices, std::span<const ob::Vector3> original, ob::Bounds& bounds,
                 bool measure) const;
};
