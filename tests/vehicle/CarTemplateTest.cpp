#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "vehicle/CarTemplates.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Crash damage moves the vertices near a hit: a body panel with vertices only at its corners would
// never dent in the middle, so no two neighbouring vertices of a face may lie far apart.
TEST(CarTemplateTest, BodyMeshIsDenseEnoughToDentAnywhere) {
    ob::Engine engine;
    TestWorld world = TestWorld::Build();
    Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", world.asphaltStart + ob::Vector3(0.0f, 0.7f, 0.0f));
    ASSERT_NE(car, nullptr);
    ob::Transform* body = car->GetTransform()->Find("Body");
    ASSERT_NE(body, nullptr);
    auto* filter = body->GetGameObject()->GetComponent<ob::MeshFilter>();
    ASSERT_NE(filter, nullptr);
    const ob::Mesh& mesh = *filter->GetSharedMesh();
    // Every point of the surface (sampled at triangle centres) has a vertex within reach of the
    // deformation's smallest radius, a little over 0.3 m.
    float worstGap = 0.0f;
    for (int submesh = 0; submesh < mesh.SubMeshCount(); ++submesh) {
        const std::vector<uint32_t>& triangles = mesh.GetIndices(submesh);
        for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
            ob::Vector3 centre =
                (mesh.vertices[triangles[i]] + mesh.vertices[triangles[i + 1]] + mesh.vertices[triangles[i + 2]]) /
                3.0f;
            float nearest = INFINITY;
            for (const ob::Vector3& v : mesh.vertices) {
                nearest = std::min(nearest, ob::Vec3::Distance(centre, v));
            }
            worstGap = std::max(worstGap, nearest);
        }
    }
    EXPECT_GT(mesh.vertices.size(), 2000u);
    EXPECT_LT(worstGap, 0.2f);
}

} // namespace
