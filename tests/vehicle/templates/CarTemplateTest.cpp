#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Crash damage moves the vertices near a hit: a panel with vertices only at its corners would never
// dent in the middle, so on the shell and every part each point of the surface (sampled at triangle
// centres) has a vertex within reach of the deformation's smallest radius, a little over 0.3 m.
TEST(CarTemplateTest, EveryShellAndPartIsDenseEnoughToDentAnywhere) {
    ob::Engine engine;
    ob::Resources::Reset();
    TestWorld world = TestWorld::Build();
    for (const char* name : CarTemplates::BuiltInCars) {
        Tavik_CarControllerV3* car = CarTemplates::Spawn(name, world.asphaltStart + ob::Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr) << name;
        ob::Transform* body = car->GetTransform()->Find("Body");
        ASSERT_NE(body, nullptr) << name;
        ob::Transform* wheels = car->GetTransform()->Find("Wheel Models");
        int meshes = 0;
        for (ob::MeshFilter* filter : car->GetGameObject()->GetComponentsInChildren<ob::MeshFilter>(true)) {
            if (filter->GetTransform()->IsChildOf(wheels)) {
                continue;
            }
            const ob::Mesh& mesh = *filter->GetSharedMesh();
            float worstGap = 0.0f;
            for (int submesh = 0; submesh < mesh.SubMeshCount(); ++submesh) {
                const std::vector<uint32_t>& triangles = mesh.GetIndices(submesh);
                for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
                    const ob::Vector3 centre = (mesh.vertices[triangles[i]] + mesh.vertices[triangles[i + 1]] +
                                                mesh.vertices[triangles[i + 2]]) /
                                               3.0f;
                    float nearest = INFINITY;
                    for (const ob::Vector3& v : mesh.vertices) {
                        nearest = std::min(nearest, ob::Vec3::Distance(centre, v));
                    }
                    worstGap = std::max(worstGap, nearest);
                }
            }
            EXPECT_LT(worstGap, 0.2f) << name << " " << filter->GetGameObject()->GetName();
            ++meshes;
        }
        const ob::Mesh& shell = *body->GetGameObject()->GetComponent<ob::MeshFilter>()->GetSharedMesh();
        EXPECT_GT(shell.vertices.size(), 1000u) << name;
        EXPECT_GE(meshes, 10) << name << ": the body is split into its parts";
        ob::DestroyImmediate(car->GetGameObject());
    }
}

} // namespace
