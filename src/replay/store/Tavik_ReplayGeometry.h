#pragma once

#include <cstdint>
#include <memory>

namespace ob {
class Mesh;
}

// The deformation track of one live car mesh: the undeformed baseline copy and the deformation
// steps applied since, in order. A sample shows the mesh through a state: the baseline after the
// first `Count` steps. Only the part the recording store relies on lives here; the deformation
// capture adds the steps.
class Tavik_ReplayGeometry : public std::enable_shared_from_this<Tavik_ReplayGeometry> {
public:
    // The mesh after the first `Count` steps of `Track`. Samples hold states by reference; a new
    // state is made per step, so two samples show the same shape exactly when they share a state.
    class State {
    public:
        State(std::weak_ptr<Tavik_ReplayGeometry> track, int32_t count) : Track(std::move(track)), Count(count) {}
        std::weak_ptr<Tavik_ReplayGeometry> Track;
        int32_t Count;
    };

    // A track whose baseline copy is owned by the recording.
    static std::shared_ptr<Tavik_ReplayGeometry> Create(std::shared_ptr<ob::Mesh> baseline);

    std::shared_ptr<ob::Mesh> Baseline;
    // The state after every step so far (Count 0 before the first).
    const std::shared_ptr<const State>& Current() const { return current; }
    // Makes the state one step further current; the deformation capture calls it per stored step.
    void Advance() { current = std::make_shared<const State>(weak_from_this(), current->Count + 1); }

private:
    Tavik_ReplayGeometry() = default;
    std::shared_ptr<const State> current;
};

inline std::shared_ptr<Tavik_ReplayGeometry> Tavik_ReplayGeometry::Create(std::shared_ptr<ob::Mesh> baseline) {
    std::shared_ptr<Tavik_ReplayGeometry> track(new Tavik_ReplayGeometry());
    track->Baseline = std::move(baseline);
    track->current = std::make_shared<const State>(track, 0);
    return track;
}
