/*
 * Checks which settings keep two colliders apart and which ones queries obey. Contacts can be
 * ruled out by the layer matrix, by a collider's excluded layers or by ignoring one pair, and the
 * box's height shows whether it was stopped. Ray and overlap queries look only at the layer mask
 * they are given. The matrix belongs to the whole physics world, so entries set by one case must
 * be undone before the next.
 */
#include "PhysicsFixture.h"

namespace ob::test {
namespace {

class FilterTest : public PhysicsTest {};

TEST_F(FilterTest, LayerMatrixExcludedLayersAndIgnoredPairsLetABoxFallThrough) {
    struct Case {
        const char* name;
        std::function<void(GameObject* box, GameObject* ground)> filter;
    };
    const std::vector<Case> cases = {
        {"nothing filtered", [](GameObject*, GameObject*) {}},
        {"layer matrix",
         [](GameObject* box, GameObject*) {
             box->SetLayer(8);
             Physics::IgnoreLayerCollision(8, 0);
         }},
        {"excluded layers",
         [](GameObject* box, GameObject*) { box->GetComponent<BoxCollider>()->SetExcludeLayers(LayerMask::Of(0)); }},
        {"ignored pair",
         [](GameObject* box, GameObject* ground) {
             Physics::IgnoreCollision(box->GetComponent<Collider>(), ground->GetComponent<Collider>());
         }},
        {"ignored pair set after touching",
         [this](GameObject* box, GameObject* ground) {
             // Lets the box come to rest first, so the ignore has to break a contact that already
             // exists.
             Steps(100);
             Physics::IgnoreCollision(box->GetComponent<Collider>(), ground->GetComponent<Collider>());
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Clears what the layer matrix case leaves behind, so that each later case is decided by
        // its own filter.
        Physics::IgnoreLayerCollision(8, 0, false);
        events.clear();
        GameObject* ground = Ground();
        GameObject* box = Box("box", {0, 1, 0});
        Log(box);
        cases[i].filter(box, ground);
        Steps(100);
        float y = box->GetTransform()->GetPosition().y;
        // Relies on the unfiltered case being first in the list.
        if (i == 0) {
            EXPECT_NEAR(y, 0.5f, 0.02f);
        } else {
            EXPECT_LT(y, -1.0f);
        }
        DestroyImmediate(box);
        DestroyImmediate(ground);
    }
    // Set as (8, 0) and asked as (0, 8): the order of the layers must not matter.
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(0, 8) == false);
}

TEST_F(FilterTest, CompoundChildrenAreFilteredOneByOne) {
    // A body of two stacked boxes: the lower one's layer ignores the ground, so the upper one lands.
    Ground();
    GameObject* body = GameObject::Create("body");
    body->GetTransform()->SetPosition({0, 3, 0});
    GameObject* lower = GameObject::Create("lower", body->GetTransform());
    lower->GetTransform()->SetLocalPosition({0, -1, 0});
    lower->AddComponent<BoxCollider>();
    lower->SetLayer(9);
    GameObject* upper = GameObject::Create("upper", body->GetTransform());
    upper->AddComponent<BoxCollider>();
    body->AddComponent<Rigidbody>();
    // The body rests at 0.5 on the upper box, with the lower one sunk into the ground. If the
    // lower one still collided, the body would stop at 1.5; if the whole body were filtered, it
    // would fall through.
    Physics::IgnoreLayerCollision(9, 0);
    Steps(150);
    EXPECT_NEAR(body->GetTransform()->GetPosition().y, 0.5f, 0.03f);
}

TEST_F(FilterTest, QueriesFollowTheirLayerMaskNotTheMatrix) {
    GameObject* ground = Ground();
    ground->SetLayer(8);
    // Ignoring the ground's own layer in the matrix must not hide it from a ray whose mask
    // includes that layer.
    Physics::IgnoreLayerCollision(8, 8);
    RaycastHit hit;
    EXPECT_TRUE(Physics::Raycast({0, 5, 0}, Vec3::Down(), hit, 10.0f, LayerMask::Of(8)));
    EXPECT_FALSE(Physics::Raycast({0, 5, 0}, Vec3::Down(), hit, 10.0f, LayerMask::Of(0)));
    ground->SetLayer(2); // "Ignore Raycast" is outside the default mask
    EXPECT_FALSE(Physics::Raycast({0, 5, 0}, Vec3::Down(), hit, 10.0f));
    // The same ground that the default mask has just missed is found when the mask names all
    // layers.
    EXPECT_TRUE(Physics::CheckSphere({0, 0, 0}, 0.5f, LayerMask::Everything()));
}

} // namespace
} // namespace ob::test
