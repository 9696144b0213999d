/*
 * Follows the Play button of the placeholder menu, once with a map registered and once without.
 * With a map, the menu stays up and shows a percentage while the scene is built step by step, then
 * the map takes its place. Without one, the menu stays and shows a message.
 */
#include "CoreTestSupport.h"

#include "core/BootScenes.h"
#include "core/PlaceholderMenu.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

constexpr double Frame = 1.0 / 60.0;

// Leaves the menu loaded and two frames old. The map is not registered here, so a test that wants
// Play to succeed has to register it first.
struct Menu : core_test::CoreFixture {
    Menu() {
        // The tests compare the texts on screen word for word, so the language has to be fixed
        // before the menu builds them.
        GameState::Settings().Language = "EN";
        ob::Input::SetScreenSize({1280.0f, 720.0f});
        BootScenes::RegisterPlaceholderMenu(engine.Scenes());
        engine.Scenes().LoadScene("menu");
        Frames(2);
        menu = ob::Ref<PlaceholderMenu>(ob::FindObjectOfType<PlaceholderMenu>());
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(Frame);
        }
    }
    void ClickPlay() {
        ob::Vector2 at = menu->playButton->GetGameObject()->GetComponent<ob::RectTransform>()->WorldBounds().Center();
        ob::Input::InjectMouseButton(0, true, at);
        Frames(1);
        ob::Input::InjectMouseButton(0, false, at);
        Frames(1);
    }
    std::string ActiveScene() { return engine.Scenes().GetActiveScene()->GetName(); }

    // A handle: the menu goes with its scene.
    ob::Ref<PlaceholderMenu> menu;
};

TEST(PlaceholderPlayTest, PlayLoadsTheMapShowingItsProgress) {
    Menu world;
    // A map whose build takes four frames.
    auto steps = std::make_shared<int>(0);
    world.engine.Scenes().RegisterSteppedScene("OblimarMap", [steps](ob::Scene& scene) {
        // The steps return 0.25, 0.5 and 0.75, and the fourth creates the object and returns 1 to
        // end the build.
        if (++*steps == 4) {
            scene.CreateGameObject("spawn_point");
            return 1.0f;
        }
        return static_cast<float>(*steps) * 0.25f;
    });
    ASSERT_TRUE(world.menu);
    ASSERT_TRUE(world.menu->playButton);
    EXPECT_EQ(world.menu->playButton->GetGameObject()->GetComponentInChildren<ob::Text>()->GetText(), "Play");
    // Past the menu's fade-in, whose cover takes the pointer until it clears.
    world.Frames(90);

    world.ClickPlay();
    ASSERT_TRUE(world.menu->IsLoading());
    std::set<std::string> shown;
    // The limit of 20 frames makes a load that never finishes fail the checks below instead of
    // hanging the test.
    for (int i = 0; i < 20 && world.ActiveScene() == "menu"; ++i) {
        // The handle is tested each time because the menu disappears when the map takes over.
        if (world.menu && world.menu->loadingText) {
            shown.insert(world.menu->loadingText->GetText());
        }
        world.Frames(1);
    }
    EXPECT_EQ(world.ActiveScene(), "OblimarMap");
    EXPECT_NE(ob::GameObject::Find("spawn_point"), nullptr);
    // A set keeps each text once, so its size is the number of different texts seen. The 100% text
    // must appear while the menu is still the active scene.
    EXPECT_EQ(shown.count("Loading 100%"), 1u);
    EXPECT_GE(shown.size(), 3u) << "the percentage moves as the map builds";
}

TEST(PlaceholderPlayTest, PlayWithoutTheMapSaysSo) {
    Menu world;
    ASSERT_TRUE(world.menu);
    // Called directly, so there is no need to wait for the fade-in as there is for a click.
    world.menu->Play();
    world.Frames(1);
    EXPECT_FALSE(world.menu->IsLoading());
    EXPECT_EQ(world.menu->loadingText->GetText(), "The map was not found.");
    EXPECT_TRUE(world.menu->loadingText->GetGameObject()->ActiveSelf());
    EXPECT_EQ(world.ActiveScene(), "menu");
}

} // namespace
