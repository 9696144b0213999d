/*
 * Checks that objects flagged as hidden and unsaved stay out of scene-wide searches by type, along
 * with all that hangs below them, while searches through their own family still reach them. An
 * empty Marker component serves as the thing to look for, and results are compared by object name.
 * Further tests cover copying a hidden object and creating an object in a chosen scene, whose
 * unload then destroys it.
 */
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ob {
namespace {

class Marker : public Behaviour {
    OB_COMPONENT(Marker)
};

// Sorted so that the tests depend on which objects were found and not on the order in which the
// search met them.
std::vector<std::string> Names(const std::vector<Marker*>& found) {
    std::vector<std::string> names;
    for (Marker* m : found) {
        names.push_back(m->GetName());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct HiddenObjectTest : ::testing::Test {
    // Googletest builds a new fixture for each test, so every test starts with its own engine, and
    // the old one is gone before the next is made.
    Engine engine;
};

TEST_F(HiddenObjectTest, SceneWideTypeLookUpsSkipHiddenObjectsAndWhatIsBelowThem) {
    GameObject::Create("shown")->AddComponent<Marker>();
    // Inactive but not hidden: it separates the two reasons for being left out. The search that
    // includes inactive objects must return this one, yet still leave out hiddenOff.
    GameObject* off = GameObject::Create("shownOff");
    off->AddComponent<Marker>();
    off->SetActive(false);
    GameObject* hidden = GameObject::Create("hidden");
    hidden->AddComponent<Marker>();
    hidden->SetHiddenAndUnsaved(true);
    // Its own flag stays false, so it can be skipped only because the search looks at its parents
    // too.
    GameObject* below = GameObject::Create("belowHidden", hidden->GetTransform());
    below->AddComponent<Marker>();
    GameObject* hiddenOff = GameObject::Create("hiddenOff");
    hiddenOff->AddComponent<Marker>();
    hiddenOff->SetHiddenAndUnsaved(true);
    hiddenOff->SetActive(false);
    // A hidden object deep in a shown tree is skipped too, its shown parent is not.
    GameObject* parent = GameObject::Create("parent");
    parent->AddComponent<Marker>();
    GameObject* hiddenChild = GameObject::Create("hiddenChild", parent->GetTransform());
    hiddenChild->AddComponent<Marker>();
    hiddenChild->SetHiddenAndUnsaved(true);
    engine.Tick(0.016);

    EXPECT_TRUE(hidden->IsHiddenAndUnsaved());
    EXPECT_FALSE(below->IsHiddenAndUnsaved()) << "the flag is the object's own";
    EXPECT_EQ(Names(FindObjectsOfType<Marker>()), (std::vector<std::string>{"parent", "shown"}));
    EXPECT_EQ(Names(FindObjectsOfType<Marker>(true)), (std::vector<std::string>{"parent", "shown", "shownOff"}));

    // Look-ups through the object's own family still find it.
    EXPECT_EQ(hidden->GetComponentInChildren<Marker>(), hidden->GetComponent<Marker>());
    EXPECT_EQ(Names(hidden->GetComponentsInChildren<Marker>()), (std::vector<std::string>{"belowHidden", "hidden"}));
    EXPECT_EQ(Names(parent->GetComponentsInChildren<Marker>()), (std::vector<std::string>{"hiddenChild", "parent"}));
    EXPECT_EQ(below->GetComponentInParent<Marker>(), below->GetComponent<Marker>());
    EXPECT_EQ(hiddenOff->GetComponentInChildren<Marker>(true), hiddenOff->GetComponent<Marker>());

    // Showing it again brings it back.
    hidden->SetHiddenAndUnsaved(false);
    // Clearing one flag brings back two objects, since belowHidden was held back only by its
    // parent. hiddenChild carries its own flag and stays out.
    EXPECT_EQ(Names(FindObjectsOfType<Marker>()),
              (std::vector<std::string>{"belowHidden", "hidden", "parent", "shown"}));
}

TEST_F(HiddenObjectTest, FindObjectOfTypeSeesNothingWhenOnlyHiddenObjectsHaveIt) {
    GameObject* hidden = GameObject::Create("hidden");
    hidden->AddComponent<Marker>();
    hidden->SetHiddenAndUnsaved(true);
    engine.Tick(0.016);
    EXPECT_EQ(FindObjectOfType<Marker>(), nullptr);
    EXPECT_EQ(FindObjectOfType<Marker>(true), nullptr);
    // With one shown object added, the single search must pass over the hidden one made earlier
    // and return this one.
    GameObject::Create("shown")->AddComponent<Marker>();
    ASSERT_NE(FindObjectOfType<Marker>(), nullptr);
    EXPECT_EQ(FindObjectOfType<Marker>()->GetName(), "shown");
}

TEST_F(HiddenObjectTest, InstantiatingAHiddenObjectCopiesItWithItsFlag) {
    GameObject* hidden = GameObject::Create("hidden");
    hidden->AddComponent<Marker>();
    hidden->SetHiddenAndUnsaved(true);
    GameObject* copy = Instantiate(hidden);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetComponent<Marker>(), nullptr);
    EXPECT_TRUE(copy->IsHiddenAndUnsaved());
    // Inactive objects are included here, so an empty result means that both the original and the
    // copy are held back by the flag alone.
    EXPECT_TRUE(FindObjectsOfType<Marker>(true).empty());
}

TEST_F(HiddenObjectTest, CreateInAGivenSceneLandsThereAndEndsWithItsUnload) {
    SceneManager& scenes = engine.Scenes();
    scenes.RegisterScene("menu", [](Scene& scene) { scene.CreateGameObject("menuRoot"); });
    scenes.RegisterScene("map", [](Scene& scene) { scene.CreateGameObject("mapRoot"); });
    scenes.LoadScene("menu");
    engine.Tick(0.016);
    // Additive keeps "menu" loaded and active, so "map" is loaded without being the active scene.
    // Otherwise the test could not tell a chosen scene from the default one.
    scenes.LoadScene("map", LoadSceneMode::Additive);
    engine.Tick(0.016);
    Scene* map = scenes.GetSceneByName("map");
    ASSERT_NE(map, nullptr);
    ASSERT_NE(scenes.GetActiveScene(), map);

    // Held by Ref because the object dies later in the test: a Ref then tests as false, whereas a
    // plain pointer would dangle.
    Ref<GameObject> made = GameObject::Create("madeInMap", *map);
    made->AddComponent<Marker>();
    EXPECT_EQ(made->GetScene(), map);
    EXPECT_TRUE(made->ActiveInHierarchy());
    EXPECT_TRUE(made->GetComponent<Marker>()->IsActiveAndEnabled()) << "it wakes in a loaded scene";
    const auto& roots = map->GetRootGameObjects();
    EXPECT_NE(std::find(roots.begin(), roots.end(), made.Get()), roots.end());
    Ref<GameObject> plain = GameObject::Create("plain");
    EXPECT_EQ(plain->GetScene(), scenes.GetActiveScene()) << "the one-argument Create still uses the active scene";

    scenes.UnloadSceneAsync(map);
    // The unload is asynchronous, so a frame has to pass before its effect can be checked. "plain"
    // lives in the active scene and must survive.
    engine.Tick(0.016);
    EXPECT_FALSE(made) << "destroyed with the scene it was made in";
    EXPECT_TRUE(plain);
}

} // namespace
} // namespace ob
