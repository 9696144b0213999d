/*
 * Loads the placeholder menu through BootScenes and checks its start and its showcase panel. The
 * first test installs a counting vehicle package and looks at what the start leaves in the prefs.
 * The second plays through the panel with injected pointer and text input, one step building on
 * the last, until the reset button puts everything back.
 */
#include "CoreTestSupport.h"

#include "core/BootScenes.h"
#include "core/GameplayVehicleServices.h"
#include "core/PlaceholderMenu.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/input/KeyCode.h"
#include "platform/render/Light.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// A vehicle package that only counts the menu's starts.
class MenuStartCounter final : public GameplayVehicleServices {
public:
    // Keeps a reference to the test's counter, since Install takes the object away from the test.
    // The counter has to live as long as the package is installed.
    explicit MenuStartCounter(int& starts) : starts(starts) {}
    void SetMobileController(TouchControl) override {}
    void SetController(ControllerType) override {}
    bool IsKeyboardConnected() override { return true; }
    void ResetControls() override {}
    void LockMouse(bool) override {}
    ob::Signal<>* VehicleChanged() override { return nullptr; }
    std::shared_ptr<ob::AudioMixer> VehicleMixer() override { return nullptr; }
    std::vector<std::pair<std::string, std::string>> CatalogueCarNames() override { return {}; }
    void MenuStarted() override { ++starts; }

private:
    int& starts;
};

// Every start of the menu has the next map read the stored behaviour choice again, and makes sure
// there is one to read; a choice stored before is the player's and stays.
TEST(PlaceholderMenuTest, StartStoresTheBehaviourChoiceWhereMissingAndHasItReadAgain) {
    struct Case {
        const char* name;
        // Empty leaves the key unset, and the start must then store 0. A stored 3 has to come
        // through unchanged.
        std::optional<int> stored;
        int expected;
    };
    const Case cases[] = {{"empty store", std::nullopt, 0}, {"a choice stored before", 3, 3}};
    for (const Case& c : cases) {
        core_test::CoreFixture fixture;
        ob::Prefs::Reset();
        if (c.stored) {
            ob::Prefs::SetInt(PlaceholderMenu::LastBehaviorKey, *c.stored);
        }
        int starts = 0;
        GameplayVehicleServices::Install(std::make_unique<MenuStartCounter>(starts));
        BootScenes::RegisterPlaceholderMenu(fixture.engine.Scenes());
        fixture.engine.Scenes().LoadScene("menu");
        fixture.engine.Tick(1.0 / 60.0);
        fixture.engine.Tick(1.0 / 60.0);
        // Uninstalled before the checks, because a failing ASSERT leaves the test at once and
        // would otherwise leave a package behind that refers to the dead `starts`.
        GameplayVehicleServices::Install(nullptr);
        EXPECT_EQ(starts, 1) << c.name;
        ASSERT_TRUE(ob::Prefs::HasKey(PlaceholderMenu::LastBehaviorKey)) << c.name;
        // The fallback of -1 differs from both expected values, so a missing entry cannot be taken
        // for a stored 0.
        EXPECT_EQ(ob::Prefs::GetInt(PlaceholderMenu::LastBehaviorKey, -1), c.expected) << c.name;
        ob::Prefs::Reset();
    }
}

// The placeholder menu's panel answers the same injected input that real devices produce.
TEST(PlaceholderMenuTest, PanelAnswersPointerAndKeys) {
    ob::Engine engine;
    ob::Input::SetScreenSize({1280.0f, 720.0f});
    BootScenes::RegisterPlaceholderMenu(engine.Scenes());
    engine.Scenes().LoadScene("menu");
    auto frame = [&] { engine.Tick(1.0 / 60.0); };
    frame();
    // The menu fades in from black; the cover stops blocking the pointer as it clears.
    for (int i = 0; i < 90; ++i) {
        frame();
    }
    PlaceholderShowcase* showcase = ob::FindObjectOfType<PlaceholderShowcase>();
    ASSERT_NE(showcase, nullptr);
    auto centre = [](ob::Component* c) {
        return c->GetGameObject()->GetComponent<ob::RectTransform>()->WorldBounds().Center();
    };
    // Press and release fall into separate ticks, so the interface sees each of them. The release
    // gives no position of its own.
    auto click = [&](ob::Vector2 at) {
        ob::Input::InjectMouseButton(0, true, at);
        frame();
        ob::Input::InjectMouseButton(0, false);
        frame();
    };

    click(centre(showcase->shadows.Get()));
    EXPECT_FALSE(showcase->shadows->GetIsOn());
    EXPECT_EQ(showcase->sun->shadows, ob::LightShadows::None) << "the toggle switches the sun's shadows";

    // Taken before the slider is touched, so the angle measured later covers the two frames of the
    // click as well as the ten that follow, 0.2 s in all.
    ob::Quaternion before = showcase->spinner->GetRotation();
    ob::RectTransform* track = showcase->speed->GetGameObject()->GetComponent<ob::RectTransform>();
    // The centre plus 0.45 of the width is 95% of the way along the track. The check asks only for
    // more than 0.8, which leaves room for the exact mapping from position to value.
    ob::Vector2 right = track->WorldBounds().Center() + ob::Vector2(track->WorldBounds().width * 0.45f, 0.0f);
    click(right);
    EXPECT_GT(showcase->speed->GetValue(), 0.8f);
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    EXPECT_GT(ob::Quat::Angle(before, showcase->spinner->GetRotation()), 5.0f) << "the slider speeds the piece up";

    // The click gives the field the focus; text injected without it would have no field to go to.
    click(centre(showcase->field.Get()));
    ob::Input::InjectText("Ok");
    frame();
    EXPECT_EQ(showcase->echo->GetText(), "Ok") << "typing reaches the field and its echo";

    // By now all three controls have been changed, so each check below shows that the button
    // restored something.
    click(centre(showcase->reset.Get()));
    EXPECT_TRUE(showcase->shadows->GetIsOn());
    EXPECT_FLOAT_EQ(showcase->speed->GetValue(), 0.25f);
    EXPECT_EQ(showcase->echo->GetText(), "");
}

} // namespace
