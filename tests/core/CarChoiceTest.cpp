/*
 * Runs the placeholder menu with a given list of cars and checks the car dropdown: what it shows,
 * what it stores under the preference key and where it lies on the screen. MenuWithCars sets
 * language, screen size and vehicle services before it loads the menu, since the result depends on
 * them, and clicks through injected mouse input instead of calling the widgets. CarChoiceTest
 * opens a preference file for each test, so a choice can be prepared for a menu or read back from
 * disk after one.
 */
#include "CoreTestSupport.h"

#include "core/BootScenes.h"
#include "core/GameplayVehicleServices.h"
#include "core/PlaceholderMenu.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/SceneManager.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using CarNames = std::vector<std::pair<std::string, std::string>>;

constexpr double Frame = 1.0 / 60.0;
// Has to match the key the menu itself uses, since the tests write and read the store directly.
constexpr const char* Key = "SelectedTavikVehicle";

// Each pair is the Russian name, then the English one. The position is the index that gets stored:
// 0 is Sedan, 7 is Bus.
const CarNames EightCars = {
    {"Седан", "Sedan"},  {"Хэтчбек", "Hatchback"}, {"Спорткупе", "Sports coupe"},  {"Внедорожник", "SUV"},
    {"Пикап", "Pickup"}, {"Полиция", "Police"},    {"Скорая помощь", "Ambulance"}, {"Автобус", "Bus"},
};

// A vehicle package that offers the given cars and does nothing else.
class CarsOnly final : public GameplayVehicleServices {
public:
    explicit CarsOnly(CarNames names) : names(std::move(names)) {}
    void SetMobileController(TouchControl) override {}
    void SetController(ControllerType) override {}
    bool IsKeyboardConnected() override { return true; }
    void ResetControls() override {}
    void LockMouse(bool) override {}
    ob::Signal<>* VehicleChanged() override { return nullptr; }
    std::shared_ptr<ob::AudioMixer> VehicleMixer() override { return nullptr; }
    CarNames CatalogueCarNames() override { return names; }
    void MenuStarted() override {}

private:
    CarNames names;
};

// The menu scene with the given cars on offer, past its fade-in (the cover takes the pointer until
// it clears).
struct MenuWithCars : core_test::CoreFixture {
    // The base fixture has already reset GameState by now, so the language set here lasts.
    explicit MenuWithCars(const CarNames& cars, std::string language = "EN", ob::Vector2 screen = {1280.0f, 720.0f}) {
        GameState::Settings().Language = std::move(language);
        ob::Input::SetScreenSize(screen);
        // An empty list installs no package at all, so the menu then runs without vehicle
        // services, not with an empty catalogue.
        if (!cars.empty()) {
            GameplayVehicleServices::Install(std::make_unique<CarsOnly>(cars));
        }
        BootScenes::RegisterPlaceholderMenu(engine.Scenes());
        engine.Scenes().LoadScene("menu");
        // At 60 frames per second this is about 1.53 s, which has to cover the loading of the
        // scene as well.
        Frames(92);
        menu = ob::Ref<PlaceholderMenu>(ob::FindObjectOfType<PlaceholderMenu>());
    }
    // The installed package is global, so it is removed here; otherwise the next world, which may
    // offer no cars, would still find this one.
    ~MenuWithCars() { GameplayVehicleServices::Install(nullptr); }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(Frame);
        }
    }
    void Click(ob::Component* target) {
        ob::Vector2 at = Bounds(target).Center();
        ob::Input::InjectMouseButton(0, true, at);
        // Press and release get a frame each, so that the UI sees them as two separate events.
        Frames(1);
        ob::Input::InjectMouseButton(0, false, at);
        Frames(1);
    }
    // The component's own object must carry a RectTransform. The result is in the same coordinates
    // as the mouse, which lets Click aim with it.
    static ob::UIRect Bounds(ob::Component* c) {
        return c->GetGameObject()->GetComponent<ob::RectTransform>()->WorldBounds();
    }
    ob::Dropdown* Choice() { return menu ? menu->carDropdown.Get() : nullptr; }
    std::string Caption() { return Choice()->captionText->GetText(); }

    ob::Ref<PlaceholderMenu> menu;
};

// Stored settings in a file of their own, as the game keeps them.
struct CarChoiceTest : ::testing::Test {
    void SetUp() override {
        ob::Prefs::Reset();
        ASSERT_TRUE(ob::Prefs::Open(dir / "prefs.db"));
    }
    // Runs before `dir` is destroyed, so the store lets go of its file while the directory is
    // still there.
    void TearDown() override { ob::Prefs::Reset(); }

    ob::test::TempDir dir;
};

TEST_F(CarChoiceTest, ChoosingACarInTheListStoresAndSavesItsIndex) {
    {
        MenuWithCars world(EightCars);
        ob::Dropdown* choice = world.Choice();
        ASSERT_NE(choice, nullptr);
        ASSERT_TRUE(choice->GetGameObject()->ActiveInHierarchy());
        EXPECT_EQ(world.Caption(), "Sedan") << "nothing stored: the first car";

        world.Click(choice);
        ASSERT_TRUE(choice->IsExpanded());
        // Fetched only now, because the items belong to the open list.
        std::vector<ob::Toggle*> items = choice->ListItems();
        ASSERT_EQ(items.size(), EightCars.size());
        EXPECT_EQ(items[7]->GetGameObject()->GetComponentInChildren<ob::Text>()->GetText(), "Bus");
        world.Click(items[7]);
        EXPECT_FALSE(choice->IsExpanded());
        EXPECT_EQ(world.Caption(), "Bus");
        // The fallback -1 is no valid index, so a missing key cannot pass for a choice.
        EXPECT_EQ(ob::Prefs::GetInt(Key, -1), 7);
    }
    // Saved, not only set: a fresh read of the file has it.
    ob::Prefs::Reset();
    ASSERT_TRUE(ob::Prefs::Open(dir / "prefs.db"));
    EXPECT_EQ(ob::Prefs::GetInt(Key, -1), 7);
}

TEST_F(CarChoiceTest, TheNextMenuStartShowsTheStoredChoice) {
    struct Case {
        int stored; // -100: nothing stored
        const char* language;
        const char* caption;
        int value;
    };
    // Valid indices are 0 to 7, so 8 is the first past the end and -1 the last before the start.
    // Both show the first car, just as an empty store does.
    for (const Case& c : {Case{3, "EN", "SUV", 3}, Case{6, "RU", "Скорая помощь", 6}, Case{-100, "RU", "Седан", 0},
                          Case{8, "EN", "Sedan", 0}, Case{-1, "EN", "Sedan", 0}}) {
        SCOPED_TRACE(c.stored);
        // The cases share one file, so the key of the previous case has to go first.
        ob::Prefs::DeleteAll();
        if (c.stored != -100) {
            // Written before the world is built, because the menu takes up the stored index when
            // it starts.
            ob::Prefs::SetInt(Key, c.stored);
        }
        MenuWithCars world(EightCars, c.language);
        ASSERT_NE(world.Choice(), nullptr);
        EXPECT_EQ(world.Choice()->GetValue(), c.value);
        EXPECT_EQ(world.Caption(), c.caption);
        EXPECT_EQ(world.menu->carLabel->GetText(), std::string(c.language) == "RU" ? "Машина" : "Car");
        // Showing a choice is not making one: an index the spawner would reject stays as it was.
        EXPECT_EQ(ob::Prefs::HasKey(Key), c.stored != -100);
        if (c.stored != -100) {
            EXPECT_EQ(ob::Prefs::GetInt(Key), c.stored);
        }
    }
}

TEST_F(CarChoiceTest, WithoutCarsTheChoiceIsHidden) {
    MenuWithCars world({});
    ASSERT_TRUE(world.menu);
    ASSERT_NE(world.Choice(), nullptr);
    EXPECT_FALSE(world.Choice()->GetGameObject()->ActiveInHierarchy());
    EXPECT_FALSE(world.menu->carLabel->GetGameObject()->ActiveInHierarchy());
    EXPECT_TRUE(world.menu->playButton->GetGameObject()->ActiveInHierarchy());
}

// The choice, its heading and its open list keep clear of the title, the showcase panel and Play,
// in a large and a small window.
TEST_F(CarChoiceTest, TheChoiceAndItsListKeepClearOfTheOtherControls) {
    for (ob::Vector2 screen : {ob::Vector2{1280.0f, 720.0f}, ob::Vector2{640.0f, 360.0f}}) {
        SCOPED_TRACE(screen.x);
        MenuWithCars world(EightCars, "RU", screen);
        ob::Dropdown* choice = world.Choice();
        ASSERT_NE(choice, nullptr);
        ob::GameObject* title = ob::GameObject::Find("Title");
        ob::GameObject* panel = ob::GameObject::Find("Panel");
        ASSERT_NE(title, nullptr);
        ASSERT_NE(panel, nullptr);
        const ob::UIRect screenRect{0.0f, 0.0f, screen.x, screen.y};
        const std::vector<std::pair<const char*, ob::UIRect>> others = {
            {"title", ob::RectTransform::Find(title)->WorldBounds()},
            {"panel", ob::RectTransform::Find(panel)->WorldBounds()},
            {"play", world.Bounds(world.menu->playButton.Get())},
        };
        // A rectangle lies inside the screen when cutting it by the screen changes nothing; one
        // that reaches 10 units past an edge would come back smaller and fail.
        auto expectClear = [&](const char* what, const ob::UIRect& rect) {
            EXPECT_EQ(rect.Intersect(screenRect), rect) << what << " is on the screen";
            for (const auto& [name, other] : others) {
                EXPECT_FALSE(rect.Overlaps(other)) << what << " overlaps the " << name;
            }
        };
        expectClear("the choice", world.Bounds(choice));
        expectClear("its heading", world.Bounds(world.menu->carLabel.Get()));
        // Checked for the closed choice only: the loading text is not among `others`, so the open
        // list may cover it.
        EXPECT_FALSE(world.Bounds(choice).Overlaps(world.Bounds(world.menu->loadingText.Get()))) << "the loading text";

        world.Click(choice);
        ASSERT_TRUE(choice->IsExpanded());
        // Found as a child of the dropdown, and only looked up after the click has opened it.
        ob::Transform* list = choice->GetTransform()->Find("Dropdown List");
        ASSERT_NE(list, nullptr);
        const ob::UIRect listRect = ob::RectTransform::Find(list->GetGameObject())->WorldBounds();
        expectClear("the open list", listRect);
        // Every car is in view without scrolling.
        for (ob::Toggle* item : choice->ListItems()) {
            const ob::UIRect itemRect = world.Bounds(item);
            EXPECT_EQ(itemRect.Intersect(listRect), itemRect) << item->GetName();
        }
    }
}

} // namespace
