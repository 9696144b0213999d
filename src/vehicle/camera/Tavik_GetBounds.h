#pragma once

namespace ob {
class Transform;
}

// The size of a car as the vehicle camera frames it.
struct Tavik_GetBounds {
    // The largest half-size along any axis of the box that starts at the object's position and
    // holds every renderer under it (particles, trails and skinned meshes left out); 0 without any.
    static float MaxBoundsExtent(ob::Transform& transform);
};
