/*
 * Turns a mesh's deformation into a replayable list of steps. Add appends a step and a matching
 * state together, so the state at index n stands for the first n steps. A Player shares the track,
 * deforms its own working vertices up to the requested count and copies them into its own mesh,
 * leaving the track's baseline untouched.
 */
#include "replay/store/Tavik_ReplayGeometry.h"

#include "platform/core/Bounds.h"
#include "platform/render/Mesh.h"
#include "replay/store/Tavik_ReplayBooking.h"
#include "replay/store/Tavik_ReplayData.h"

#include <algorithm>
#include <span>

std::shared_ptr<Tavik_ReplayGeometry> Tavik_ReplayGeometry::Create(std::shared_ptr<ob::Mesh> baseline,
                                                                   std::vector<ob::Vector3> original,
                                                                   bool recalculateNormals) {
    std::shared_ptr<Tavik_ReplayGeometry> track(new Tavik_ReplayGeometry());
    track->Baseline = std::move(baseline);
    track->original = std::move(original);
    track->recalculateNormals = recalculateNormals;
    // The state of Count 0 is made here because Current() takes the last element and needs a list
    // that is not empty. It refers to the track weakly; a shared pointer would form a cycle, since
    // the track owns its states.
    track->states.push_back(std::make_shared<State>(track, 0));
    return track;
}

int64_t Tavik_ReplayGeometry::Add(const VehicleDeformationOperation& operation) {
    VehicleDeformationOperation step = operation;
    // The damage code reuses its contact arrays; the copy keeps exactly the contacts it uses, so a
    // count out of range can neither read past them nor book a negative size.
    step.Count = std::clamp(step.Count, 0, VehicleDeformationOperation::MaxPoints);
    std::fill(step.Points.begin() + step.Count, step.Points.end(), ob::Vector3(0.0f));
    std::fill(step.Normals.begin() + step.Count, step.Normals.end(), ob::Vector3(0.0f));
    // The list's growth is worked out from its size before the push, so this must stay ahead of
    // push_back.
    int64_t bytes = Tavik_ReplayBooking::DeformationStepBytes(step.Count) +
                    Tavik_ReplayBooking::ListAppendBytes(static_cast<int64_t>(operations.size()),
                                                         Tavik_ReplayBooking::DeformationListSlotBytes);
    operations.push_back(step);
    // The size is read after the push, so the new state includes this step: the first Add makes a
    // state with Count 1.
    states.push_back(std::make_shared<State>(weak_from_this(), static_cast<int32_t>(operations.size())));
    return bytes;
}

// Without a track or baseline, Mesh stays null, which Apply and Dispose both check first.
Tavik_ReplayGeometry::Player::Player(std::shared_ptr<const Tavik_ReplayGeometry> source) : track(std::move(source)) {
    if (track == nullptr || track->Baseline == nullptr) {
        return;
    }
    Mesh = std::make_shared<ob::Mesh>(*track->Baseline);
    Mesh->name = "Replay deformation";
    Mesh->MarkDynamic();
    baseline = track->Baseline->vertices;
    vertices = baseline;
}

std::shared_ptr<ob::Mesh> Tavik_ReplayGeometry::Player::Apply(int32_t count) {
    if (Mesh == nullptr) {
        return nullptr;
    }
    const std::vector<VehicleDeformationOperation>& steps = track->Operations();
    count = std::clamp(count, 0, static_cast<int32_t>(steps.size()));
    // This also covers a first call with 0: the mesh is still the plain copy made by the
    // constructor.
    if (count == applied) {
        return Mesh;
    }
    // Steps cannot be undone. Going from 5 to 3 restores the baseline and runs steps 0 to 2, while
    // going from 3 to 5 runs only steps 3 and 4.
    if (count < applied) {
        vertices = baseline;
        applied = 0;
    }
    // A track made without the undeformed vertices measures against its baseline.
    std::span<const ob::Vector3> original = track->Original().empty() ? std::span<const ob::Vector3>(baseline)
                                                                      : std::span<const ob::Vector3>(track->Original());
    // The bounds come from the baseline on every call, not from the mesh, whose own bounds are
    // recalculated after deformation.
    ob::Bounds bounds = track->Baseline->bounds;
    for (; applied < count; ++applied) {
        steps[static_cast<size_t>(applied)].Apply(vertices, original, bounds, false);
    }
    Mesh->vertices = vertices;
    Mesh->MarkVerticesDirty(0, static_cast<int>(vertices.size()));
    Mesh->RecalculateBounds();
    if (track->RecalculateNormals()) {
        Mesh->RecalculateNormals();
    }
    return Mesh;
}

void Tavik_ReplayGeometry::Player::Dispose() {
    if (Mesh == nullptr) {
        return;
    }
    Tavik_ReplayData::DestroyResource(std::move(Mesh));
    // The null makes later Apply calls return null and a second Dispose return early.
    Mesh = nullptr;
}
