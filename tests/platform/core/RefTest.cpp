/*
 * Checks Ref handles across the life of the objects they name: they turn null on destruction,
 * compare and hash by identity, and are rewritten when Instantiate copies a tree. Each test builds
 * its own Engine before it creates objects, and ticks it where deferred destruction has to take
 * effect. Holder carries the references that the copying tests follow from the original into the
 * copy.
 */
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace ob {
namespace {

// Offers three shapes of reference for copying: to an object, to a component, and inside a
// container.
class Holder : public Behaviour {
    OB_COMPONENT(Holder)
    Ref<GameObject> target;
    Ref<Transform> targetTransform;
    std::vector<Ref<Holder>> peers;
};

TEST(RefTest, ReadsNullAfterDestructionAndNeverMatchesARecycledSlot) {
    Engine engine;
    GameObject* first = GameObject::Create("first");
    Ref<GameObject> deferred(first);
    Ref<Transform> deferredTransform(first->GetTransform());
    Destroy(first);
    EXPECT_TRUE(deferred) << "alive until the end of the frame";
    // The raw pointer may still be read here because Destroy only records a request. After the
    // Tick below only the handles may be asked.
    EXPECT_TRUE(first->IsDestroyRequested());
    engine.Tick(0.01);
    EXPECT_FALSE(deferred);
    EXPECT_FALSE(deferredTransform) << "components die with their object";
    EXPECT_TRUE(deferred == nullptr);

    GameObject* second = GameObject::Create("second");
    Ref<GameObject> immediate(second);
    DestroyImmediate(second);
    EXPECT_EQ(immediate.Get(), nullptr);
    // The freed slots are reused by new objects; the old handles must stay null.
    std::vector<GameObject*> fresh;
    // Eight objects, each with its own Transform, outnumber the two destroyed ones, so there is
    // ample chance for a freed slot to be taken again.
    for (int i = 0; i < 8; ++i) {
        fresh.push_back(GameObject::Create("fresh"));
    }
    EXPECT_FALSE(deferred);
    EXPECT_FALSE(immediate);
    EXPECT_FALSE(deferredTransform);
}

TEST(RefTest, HandlesCompareAndHashByIdentity) {
    Engine engine;
    GameObject* a = GameObject::Create("a");
    GameObject* b = GameObject::Create("b");
    Ref<GameObject> a1(a), a2(a), b1(b);
    EXPECT_TRUE(a1 == a2);
    EXPECT_FALSE(a1 == b1);
    // a1 and a2 must have equal hashes as well as compare equal, or the set would hold 3 entries
    // instead of 2.
    std::unordered_set<Ref<GameObject>> set{a1, a2, b1};
    EXPECT_EQ(set.size(), 2u);
    // Widening to Ref<Object> is implicit, while going back needs RefCast, which checks the real
    // type and gives null for a GameObject asked for as a Transform.
    Ref<Object> widened = a1;
    EXPECT_EQ(widened.Get(), a);
    EXPECT_EQ(RefCast<GameObject>(widened).Get(), a);
    EXPECT_EQ(RefCast<Transform>(widened).Get(), nullptr);
}

TEST(RefTest, InstantiateRemapsInnerReferencesAndKeepsOuterOnes) {
    Engine engine;
    GameObject* outside = GameObject::Create("outside");
    GameObject* root = GameObject::Create("car");
    GameObject* wheel = GameObject::Create("wheel", root->GetTransform());
    GameObject* hiddenPart = GameObject::Create("part", root->GetTransform());
    // Deactivated before its Holder is added, so that component sits under an inactive object from
    // the start; the last check relies on the copy being inactive too.
    hiddenPart->SetActive(false);
    root->SetTag("Player");
    wheel->SetLayer(8);
    wheel->GetTransform()->SetLocalPosition({1, 0, 2});

    auto* rootHolder = root->AddComponent<Holder>();
    auto* partHolder = hiddenPart->AddComponent<Holder>();
    // Covers the cases to remap: target lies inside the copied tree, targetTransform outside it,
    // and peers names both a component further down and the holder itself.
    rootHolder->target = wheel;
    rootHolder->targetTransform = outside->GetTransform();
    rootHolder->peers = {partHolder, rootHolder};
    partHolder->target = root;

    GameObject* copy = Instantiate(root);
    ASSERT_NE(copy, nullptr);
    // Only the root's name gains the suffix; the children keep theirs, which is why Find("wheel")
    // works on the copy.
    EXPECT_EQ(copy->GetName(), "car(Clone)");
    EXPECT_EQ(copy->GetTag(), "Player");
    Transform* copyWheel = copy->GetTransform()->Find("wheel");
    Transform* copyPart = copy->GetTransform()->Find("part");
    ASSERT_NE(copyWheel, nullptr);
    ASSERT_NE(copyPart, nullptr) << "inactive objects are copied too";
    EXPECT_FALSE(copyPart->GetGameObject()->ActiveSelf());
    EXPECT_EQ(copyWheel->GetGameObject()->GetLayer(), 8);
    EXPECT_EQ(copyWheel->GetLocalPosition(), Vector3(1, 0, 2));

    auto* copyHolder = copy->GetComponent<Holder>();
    auto* copyPartHolder = copyPart->GetGameObject()->GetComponent<Holder>();
    ASSERT_NE(copyHolder, nullptr);
    ASSERT_NE(copyPartHolder, nullptr);
    EXPECT_EQ(copyHolder->target.Get(), copyWheel->GetGameObject()) << "inner reference points into the copy";
    EXPECT_EQ(copyHolder->targetTransform.Get(), outside->GetTransform()) << "outer reference is kept";
    ASSERT_EQ(copyHolder->peers.size(), 2u);
    EXPECT_EQ(copyHolder->peers[0].Get(), copyPartHolder) << "references inside containers are remapped";
    // A reference to the holder itself must follow to the new holder, not stay on the source.
    EXPECT_EQ(copyHolder->peers[1].Get(), copyHolder);
    EXPECT_EQ(copyPartHolder->target.Get(), copy);
    EXPECT_EQ(rootHolder->target.Get(), wheel) << "the original is untouched";
    EXPECT_TRUE(copyHolder->IsActiveAndEnabled());
    EXPECT_FALSE(copyPartHolder->HasAwoken()) << "a component under an inactive copy stays asleep";
}

TEST(RefTest, InstantiateFromADetachedTemplateWakesOnlyTheCopy) {
    Engine engine;
    // A detached object is in no scene, so its components do not wake, yet it can still serve as a
    // source for Instantiate.
    GameObject* prefab = GameObject::CreateDetached("prefab");
    auto* holder = prefab->AddComponent<Holder>();
    EXPECT_FALSE(holder->HasAwoken());
    EXPECT_EQ(FindObjectOfType<Holder>(true), nullptr) << "templates are not part of any scene";
    GameObject* copy = Instantiate(prefab, Vector3(0, 5, 0), Quat::Euler(0, 90, 0));
    EXPECT_TRUE(copy->GetComponent<Holder>()->IsActiveAndEnabled());
    EXPECT_NEAR(copy->GetTransform()->GetPosition().y, 5.0f, 1e-6f);
    // Counts the copy's Holder alone; the template remains hidden from searches after being
    // copied.
    EXPECT_EQ(FindObjectsOfType<Holder>().size(), 1u);
    // The template belongs to no scene, so the test ends it itself.
    DestroyImmediate(prefab);
}

} // namespace
} // namespace ob
