#include "platform/render/Frustum.h"

namespace ob {

Frustum Frustum::FromMatrix(const Matrix4x4& m) {
    // Rows of the matrix (glm stores columns); each plane is row 3 plus or minus row 0..2.
    auto row = [&](int r) { return Vector4(m[0][r], m[1][r], m[2][r], m[3][r]); };
    Frustum f;
    f.planes[0] = row(3) + row(0);
    f.planes[1] = row(3) - row(0);
    f.planes[2] = row(3) + row(1);
    f.planes[3] = row(3) - row(1);
    f.planes[4] = row(3) + row(2);
    f.planes[5] = row(3) - row(2);
    for (Vector4& p : f.planes) {
        float length = glm::length(Vector3(p));
        if (length > 0.0f) {
            p /= length;
        }
    }
    return f;
}

} // namespace ob
