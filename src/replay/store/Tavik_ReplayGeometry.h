#pragma once

#include "damage/VehicleDeformationOperation.h"
#include "platform/core/Math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {
class Mesh;
}

// The deformation track of one live car mesh: the undeformed baseline copy and the deformation
// steps applied since, in order. A sample shows the mesh through a state: the baseline after the
// first `Count` steps. Steps store their contact points and parameters only, never vertices, so a
// long crash costs a few dozen bytes per step; a Player rebuilds the shapes.
class Tavik_ReplayGeometry : public std::enable_shared_from_this<Tavik_ReplayGeometry> {
public:
    // The mesh after the first `Count` steps of `Track`. Samples hold states by raw pointer; the
    // track keeps every state it made alive for its own life, and a new state is made per step, so
    // two samples show the same shape exactly when they share a state. A holder of the raw pointer
    // gets a shared identity with shared_from_this().
    class State : public std::enable_shared_from_this<State> {
    public:
        State(std::weak_ptr<Tavik_ReplayGeometry> track, int32_t count) : Track(std::move(track)), Count(count) {}
        std::weak_ptr<Tavik_ReplayGeometry> Track;
        int32_t Count;
    };

    // Rebuilds the shapes of one track on its own copy of the baseline ("Replay deformation", marked
    // as frequently updated), incrementally while playback moves forward and from the baseline when
    // it moves back. Meshes are not scene objects, so the copy is never listed or saved with a scene.
    class Player {
    public:
        explicit Player(std::shared_ptr<const Tavik_ReplayGeometry> track);
        ~Player() { Dispose(); }
        Player(const Player&) = delete;
        Player& operator=(const Player&) = delete;

        // The mesh after the first `count` steps (clamped to the steps there are); null once
        // disposed or for a track without a baseline.
        std::shared_ptr<ob::Mesh> Apply(int32_t count);
        // Frees the player's mesh; a second call does nothing.
        void Dispose();
        // Steps applied to the working vertices.
        int32_t Applied() const { return applied; }

        std::shared_ptr<ob::Mesh> Mesh;

    private:
        std::shared_ptr<const Tavik_ReplayGeometry> track;
        std::vector<ob::Vector3> baseline;
        std::vector<ob::Vector3> vertices;
        int32_t applied = 0;
    };

    // A track whose baseline copy is owned by the recording, for a mesh whose undeformed vertices
    // are `original` (the baseline's own vertices when empty); `recalculateNormals` for a shown mesh.
    static std::shared_ptr<Tavik_ReplayGeometry>
    Create(std::shared_ptr<ob::Mesh> baseline, std::vector<ob::Vector3> original = {}, bool recalculateNormals = false);
    Tavik_ReplayGeometry(const Tavik_ReplayGeometry&) = delete;
    Tavik_ReplayGeometry& operator=(const Tavik_ReplayGeometry&) = delete;

    std::shared_ptr<ob::Mesh> Baseline;
    // The state after every step so far (Count 0 before the first).
    const std::shared_ptr<const State>& Current() const { return states.back(); }
    // Appends one step (a copy that owns its points) and makes the state after it current; returns
    // the bytes to book for it, the step list's growth included.
    int64_t Add(const VehicleDeformationOperation& operation);
    const std::vector<VehicleDeformationOperation>& Operations() const { return operations; }
    const std::vector<ob::Vector3>& Original() const { return original; }
    bool RecalculateNormals() const { return recalculateNormals; }

private:
    Tavik_ReplayGeometry() = default;
    std::vector<ob::Vector3> original;
    bool recalculateNormals = false;
    std::vector<VehicleDeformationOperation> operations;
    // Every state made, the one of Count 0 first; the last is current.
    std::vector<std::shared_ptr<const State>> states;
};
