/*
 * Pushes a mesh's vertices in for one impact, or copies the original vertices back. Apply takes a
 * vertex from mesh space to world space, where contact distances and the crush limit are measured,
 * and to body space, where the box and axis limits act, then writes it back in mesh space. Each
 * step starts from the current positions, so a series of steps gives the same mesh again only when
 * run in the same order. Dents need contacts set beforehand; without them only end compression
 * moves anything.
 */
#include "damage/VehicleDeformationOperation.h"

#include "damage/VehicleImpactMath.h"

#include <algorithm>
#include <cmath>

VehicleDeformationOperation VehicleDeformationOperation::MakeReset() {
    VehicleDeformationOperation op;
    op.Reset = true;
    return op;
}

void VehicleDeformationOperation::SetContacts(std::span<const ob::Vector3> points, std::span<const ob::Vector3> normals,
                                              int count) {
    // A negative count becomes 0 here, before it can reach copy_n. With count 12 and spans of 10
    // and 6 entries, this line gives 8 and the next gives 6.
    count = std::clamp(count, 0, MaxPoints);
    count = std::min({count, static_cast<int>(points.size()), static_cast<int>(normals.size())});
    std::copy_n(points.begin(), count, Points.begin());
    std::copy_n(normals.begin(), count, Normals.begin());
    // Entries past Count keep whatever an earlier call left there, so readers must stop at Count.
    Count = count;
}

VehicleDeformationOperation::Result VehicleDeformationOperation::Apply(std::span<ob::Vector3> vertices,
                                                                       std::span<const ob::Vector3> original,
                                                                       ob::Bounds& bounds, bool measure) const {
    Result result;
    const size_t length = std::min(vertices.size(), original.size());
    if (Reset) {
        std::copy_n(original.begin(), length, vertices.begin());
        result.Changed = true;
        return result;
    }

    // Count is a public field that can be set without SetContacts, so it is clamped again before
    // it bounds the array indexes.
    const int count = std::clamp(Count, 0, MaxPoints);
    const ob::Vector3 centre = BodyBounds.center;
    const ob::Vector3 extents = BodyBounds.extents;
    const float radiusSquared = Radius * Radius;
    // At a share of 1 the blend below would cancel the contact push anyway, so the search is
    // skipped and weight stays 0.
    const bool searchContacts = EndCompression < 1.0f && count >= 1;
    const bool endCompression = EndCompression > 0.0f;
    const float endShare = std::clamp(EndCompression, 0.0f, 1.0f);
    const float crushSquared = MaximumCrush * MaximumCrush;

    // The wrinkle pattern of an end fold depends on where the car was hit and how hard, so that two
    // crashes do not fold alike.
    float phase = 0.0f;
    // Only the first contact feeds the phase, so the order of contacts matters. A hit 1 m beside
    // the centre at centre height with Depth 0.5 gives 2.7 + 0.35 = 3.05.
    if (endCompression && count >= 1) {
        ob::Vector3 b = ob::MultiplyPoint(WorldToBody, Points[0]);
        phase = (b.x - centre.x) * 2.7f + (b.y - centre.y) * 3.1f + Depth * 0.7f;
    }

    bool boundsStarted = false;
    // Starting from the present bounds means they can grow but do not shrink when vertices move
    // inward.
    ob::Vector3 lo = bounds.Min();
    ob::Vector3 hi = bounds.Max();

    for (size_t i = 0; i < length; ++i) {
        const ob::Vector3 w = ob::MultiplyPoint(ToWorld, vertices[i]);

        int nearest = -1;
        float weight = 0.0f;
        if (searchContacts) {
            // Starting at the squared radius with a strict comparison leaves out contacts at
            // exactly Radius or beyond, and gives a tie to the lower index.
            float best = radiusSquared;
            for (int j = 0; j < count; ++j) {
                float d = glm::length2(w - Points[static_cast<size_t>(j)]);
                if (d < best) {
                    best = d;
                    nearest = j;
                }
            }
            if (nearest >= 0) {
                weight = VehicleImpactMath::Falloff(std::sqrt(best), Radius);
            }
        }
        // An end fold can move vertices far from every contact, so out-of-reach vertices are
        // skipped only without one. Skipped vertices do not count as candidates.
        if (nearest < 0 && !endCompression) {
            continue;
        }

        const ob::Vector3 o = ob::MultiplyPoint(ToWorld, original[i]);
        // With Depth 0.4 and Radius 1, a vertex 0.5 m from the contact has weight 0.5 and is
        // pushed 0.2 m.
        const float push = weight * Depth;
        const ob::Vector3 proposed = nearest >= 0 ? w + Normals[static_cast<size_t>(nearest)] * push : w;

        const ob::Vector3 c = ob::MultiplyPoint(WorldToBody, w);
        const ob::Vector3 originalBody = ob::MultiplyPoint(WorldToBody, o);
        const ob::Vector3 p = ob::MultiplyPoint(WorldToBody, proposed);
        // The box limit comes first, along the push direction; width and height are then squeezed
        // from its result, while z keeps the box limit alone.
        const ob::Vector3 l = VehicleImpactMath::LimitCompression(c, p, centre, extents, 0.06f);
        float x = VehicleImpactMath::CompressWidth(c.x, l.x, originalBody.x, centre.x);
        float y = VehicleImpactMath::CompressHeight(c.y, l.y, originalBody.y, centre.y);
        float z = l.z;
        float planned = push;

        if (endCompression) {
            // The fold starts from c.z, not from the dented z, so dent and fold are blended by
            // share instead of added. A share of 0.25 takes a quarter of the fold and three
            // quarters of the dent.
            float ez = VehicleImpactMath::CompressEnd(c.z, originalBody, centre, extents, EndDirection, Depth, phase,
                                                      ExtraEndDepth);
            ob::Vector3 e = ob::MultiplyPoint(BodyToWorld, ob::Vector3(c.x, c.y, ez));
            // A full end fold moves along the car's length only and keeps the section's shape.
            x += endShare * (c.x - x);
            y += endShare * (c.y - y);
            z = l.z + endShare * (ez - l.z);
            // Blended like the position, so that Limited compares the movement with what the mix
            // asked for.
            planned = push + endShare * (glm::length(w - e) - push);
        }

        ob::Vector3 f = ob::MultiplyPoint(BodyToWorld, ob::Vector3(x, y, z));

        const ob::Vector3 fromOriginal = w - o;
        // A vertex already beyond MaximumCrush gets its present distance as the limit: it is not
        // pulled back, but it cannot go farther out.
        const float limitSquared = std::max(crushSquared, glm::length2(fromOriginal));
        if (glm::length2(f - o) > limitSquared) {
            // Go from w towards f only as far as the crush limit sphere around o allows: the larger
            // root t of |(w - o) + t·(f - w)|² = limit².
            const ob::Vector3 d = f - w;
            const float dd = glm::length2(d);
            float t = 0.0f;
            if (dd > 0.0f) {
                const float ad = glm::dot(fromOriginal, d);
                // Not positive, because the limit is at least the present distance, so the larger
                // root is not negative; the max and clamp below absorb rounding. With w 0.3 from
                // o, a move of 0.4 straight outward and a limit of 0.5, t is (-0.12 + 0.2) / 0.16
                // = 0.5.
                const float rest = glm::length2(fromOriginal) - limitSquared;
                const float discriminant = std::max(ad * ad - dd * rest, 0.0f);
                t = std::clamp((-ad + std::sqrt(discriminant)) / dd, 0.0f, 1.0f);
            }
            f = w + t * d;
        }

        const float moveSquared = glm::length2(f - w);
        if (measure) {
            ++result.Candidates;
            // The factor applies to squares, so about 99.5 % of the planned distance already
            // counts as unlimited.
            if (moveSquared < 0.99f * planned * planned) {
                ++result.Limited;
            }
            if (moveSquared >= 1e-8f) {
                ++result.Moved;
                result.MaximumMovementSquared = std::max(result.MaximumMovementSquared, moveSquared);
            }
        }
        // Tiny moves are not written, which spares the vertex the rounding of a trip through three
        // spaces.
        if (moveSquared < 1e-8f) {
            continue;
        }
        const ob::Vector3 written = ob::MultiplyPoint(ToLocal, f);
        vertices[i] = written;
        lo = glm::min(lo, written);
        hi = glm::max(hi, written);
        boundsStarted = true;
        result.Changed = true;
        result.MaximumDisplacement = std::max(result.MaximumDisplacement, glm::length(f - o));
    }
    if (boundsStarted) {
        bounds.SetMinMax(lo, hi);
    }
    return result;
}
