#include "replay/store/Tavik_ReplayGeometry.h"

std::shared_ptr<Tavik_ReplayGeometry> Tavik_ReplayGeometry::Create(std::shared_ptr<ob::Mesh> baseline,
                                                                   std::vector<ob::Vector3> original,
                                                                   bool recalculateNormals) {
    std::shared_ptr<Tavik_ReplayGeometry> track(new Tavik_ReplayGeometry());
    track->Baseline = std::move(baseline);
    track->original = std::move(original);
    track->recalculateNormals = recalculateNormals;
    track->current = std::make_shared<const State>(track, 0);
    return track;
}
