/*
 * Checks how positions, rotations and scales combine through a parent and child, and what
 * reparenting keeps. Each test makes an engine first, then game objects, and works on their
 * transforms. Vectors are compared with a small tolerance because rotations leave rounding errors.
 */
#include "platform/core/Transform.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

#include <gtest/gtest.h>

namespace ob {
namespace {

void ExpectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST(TransformTest, WorldValuesComposeThroughTheHierarchy) {
    Engine engine;
    Transform* parent = GameObject::Create("parent")->GetTransform();
    Transform* child = GameObject::Create("child", parent)->GetTransform();
    parent->SetPosition({10, 0, 0});
    parent->SetRotation(Quat::Euler(0, 90, 0));
    parent->SetLocalScale({2, 2, 2});
    child->SetLocalPosition({0, 0, 1});
    // +90 about Y turns forward (+Z) to right (+X); the parent's scale doubles the offset.
    ExpectNear(child->GetPosition(), {12, 0, 0}, "child position");
    ExpectNear(child->Forward(), {1, 0, 0}, "child forward");
    ExpectNear(child->GetLossyScale(), {2, 2, 2}, "lossy scale");
    // The inverse undoes the steps in reverse: minus the position gives (2, 0, 0), turning back
    // gives (0, 0, 2), and dividing by the scale gives (0, 0, 1).
    ExpectNear(parent->InverseTransformPoint({12, 0, 0}), {0, 0, 1}, "inverse point");
    // Taken before the move; the test asks only that the number grows, not by how much.
    uint64_t version = child->PoseVersion();
    parent->SetPosition({0, 0, 0});
    EXPECT_GT(child->PoseVersion(), version) << "a parent's move changes the child's pose";
    ExpectNear(child->GetPosition(), {2, 0, 0}, "after the parent moved");
}

TEST(TransformTest, SetParentKeepsWorldOrLocalValues) {
    Engine engine;
    Transform* a = GameObject::Create("a")->GetTransform();
    Transform* b = GameObject::Create("b")->GetTransform();
    a->SetPosition({0, 5, 0});
    a->SetRotation(Quat::Euler(0, 0, 45));
    b->SetPosition({1, 2, 3});
    // The new parent is both moved and turned, so keeping the world position forces a different
    // local position.
    b->SetParent(a, true);
    ExpectNear(b->GetPosition(), {1, 2, 3}, "world kept");
    b->SetParent(nullptr, true);
    ExpectNear(b->GetPosition(), {1, 2, 3}, "world kept back at the root");
    // At the root local and world values agree, so (1, 2, 3) is now the local position to be kept.
    b->SetParent(a, false);
    ExpectNear(b->GetLocalPosition(), {1, 2, 3}, "local kept");
    EXPECT_EQ(a->ChildCount(), 1);
    EXPECT_EQ(a->Find("b"), b);
    // A cycle is refused.
    a->SetParent(b);
    EXPECT_EQ(a->GetParent(), nullptr);
}

TEST(TransformTest, EulerAnglesRoundTrip) {
    for (Vector3 e : {Vector3(10, 20, 30), Vector3(0, 270, 0), Vector3(350, 5, 180), Vector3(80, 0, 10)}) {
        Quaternion q = Quat::Euler(e);
        // Rotations are compared rather than angles, since different angle triples, such as 350
        // and -10 degrees, can describe the same turn.
        Quaternion back = Quat::Euler(Quat::EulerAngles(q));
        EXPECT_LT(Quat::Angle(q, back), 0.05f) << e.x << " " << e.y << " " << e.z;
    }
    EXPECT_LT(Quat::Angle(Quat::LookRotation({1, 0, 0}), Quat::Euler(0, 90, 0)), 0.01f);
}

} // namespace
} // namespace ob
