/*
 * Loads a small gameplay scene around a GoMenu and checks what its start and its event handling do
 * to the vehicle package, the cameras, the light and the button pictures. A fixture installs fake
 * services that write every control call into a plain struct and answer queries from that same
 * struct, so a test fills the struct, acts, and compares. Prefs, the installed services and the
 * game settings are reached through static calls and so are shared by the whole process. Stored
 * values have to be written after the fixture is built, which clears them, and before Load, which
 * runs the menu's start.
 */
#include "CoreTestSupport.h"

#include "core/GameplayVehicleServices.h"
#include "core/GoMenu.h"
#include "core/invisibleButton.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Services = GameplayVehicleServices;

// Records what the bootstrap asks of the vehicle package.
struct FakeVehicle {
    // Answer given by IsKeyboardConnected. In the control-mode table it decides stored mode 4:
    // true selects the keyboard controller, false leads to a reset of the controls instead.
    bool keyboard = true;
    std::vector<Services::TouchControl> touch;
    std::vector<Services::ControllerType> controllers;
    int resets = 0;
    std::vector<bool> mouseLocks;
    // Tests emit this themselves to play the part of a car change, and its subscriber count shows
    // whether GoMenu is listening.
    ob::Signal<> vehicleChanged;
    std::shared_ptr<ob::AudioMixer> mixer;
    Services::BusDoorState busDoors = Services::BusDoorState::None;
    Services::HudSets hudSets;
};

// Install takes ownership of this object, so it keeps no results of its own: everything goes
// through a reference to a FakeVehicle that the test can still read. That FakeVehicle has to
// outlive the installed fake.
class FakeServices final : public Services {
public:
    explicit FakeServices(FakeVehicle& state) : state(state) {}
    void SetMobileController(TouchControl control) override { state.touch.push_back(control); }
    void SetController(ControllerType type) override { state.controllers.push_back(type); }
    bool IsKeyboardConnected() override { return state.keyboard; }
    void ResetControls() override { ++state.resets; }
    void LockMouse(bool value) override { state.mouseLocks.push_back(value); }
    // Hands out the address of the signal in the shared struct, so an Emit made by a test reaches
    // whoever subscribed through the services.
    ob::Signal<>* VehicleChanged() override { return &state.vehicleChanged; }
    std::shared_ptr<ob::AudioMixer> VehicleMixer() override { return state.mixer; }
    std::vector<std::pair<std::string, std::string>> CatalogueCarNames() override { return {}; }
    void MenuStarted() override {}
    BusDoorState PlayerBusDoors() override { return state.busDoors; }
    HudSets PlayerHudSets() override { return state.hudSets; }

private:
    FakeVehicle& state;
};

constexpr double Frame = 1.0 / 60.0;

// A gameplay scene of a GameController (GoMenu; the in-game menu above the core is left out) and whatever `extra` adds,
// with the fake vehicle package installed and a plain "menu" to return to.
struct GameplayScene : core_test::CoreFixture {
    // Clears the prefs first, so whatever a test stores has to come after construction.
    // Registering the scene only keeps its builder; the GoMenu is created when Load asks for the
    // scene. `extra` is captured by copy because the builder runs after this constructor has
    // returned.
    explicit GameplayScene(std::function<void(ob::Scene&)> extra = {}) {
        ob::Prefs::Reset();
        Services::Install(std::make_unique<FakeServices>(vehicle));
        ob::Input::SetScreenSize({1280.0f, 720.0f});
        engine.Scenes().RegisterScene("TestMap", [extra](ob::Scene& scene) {
            ob::GameObject* controller = scene.CreateGameObject("GameController");
            controller->SetTag("GameController");
            controller->AddComponent<GoMenu>();
            // Runs after the GameController exists, so `extra` can reach its GoMenu. An empty
            // function is skipped, as calling one would throw.
            if (extra) {
                extra(scene);
            }
        });
        engine.Scenes().RegisterScene("menu", [](ob::Scene& scene) { scene.CreateGameObject("Menu"); });
    }
    // The destructor body runs before the members are destroyed, so the fake is uninstalled while
    // the `vehicle` it refers to still exists.
    ~GameplayScene() {
        Services::Install(nullptr);
        ob::Prefs::Reset();
    }
    // Looks for the GoMenu only after two ticks, and the tests expect its start to have run by
    // then. ASSERT_NE needs a function returning void, and on failure it leaves only this
    // function, not the calling test.
    void Load() {
        engine.Scenes().LoadScene("TestMap");
        Frames(2);
        go = ob::FindObjectOfType<GoMenu>();
        ASSERT_NE(go, nullptr);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(Frame);
        }
    }
    void PressEscape() {
        ob::Input::InjectKey(ob::KeyCode::Escape, true);
        Frames(1);
        ob::Input::InjectKey(ob::KeyCode::Escape, false);
        Frames(1);
    }
    // A real click through the interface's event path.
    void Click(ob::Button* button) {
        ob::Vector2 at = button->GetGameObject()->GetComponent<ob::RectTransform>()->WorldBounds().Center();
        ob::Input::InjectMouseButton(0, true, at);
        Frames(1);
        ob::Input::InjectMouseButton(0, false, at);
        Frames(2);
    }
    std::string ActiveScene() { return engine.Scenes().GetActiveScene()->GetName(); }

    // The installed fake refers to this very object, so tests change its fields in place, before
    // or after Load.
    FakeVehicle vehicle;
    GoMenu* go = nullptr;
};

TEST(GoMenuTest, StoredControlModeReachesTheVehiclePackage) {
    using Touch = Services::TouchControl;
    using Type = Services::ControllerType;
    struct Case {
        // An empty optional means that the key is never written, which is a different input from a
        // stored 0 even though both give Buttons.
        std::optional<int> stored;
        bool keyboard;
        Data::Control controls;
        // The two lists hold the complete expected calls in order, so a repeated or additional
        // call fails the comparison as well as a missing one.
        std::vector<Touch> touch;
        std::vector<Type> controllers;
        int resets;
    };
    // A stored 2, for example, must give SteeringWheel in the settings, one
    // SetMobileController(SteeringWheel), one SetController(Mobile) and no reset. The values 5 and
    // -7 lie outside the modes 0 to 4 and end up as Buttons, just like a missing key.
    const std::vector<Case> cases{
        {std::nullopt, true, Data::Control::Buttons, {Touch::TouchScreen}, {Type::Mobile}, 0},
        {0, true, Data::Control::Buttons, {Touch::TouchScreen}, {Type::Mobile}, 0},
        {1, true, Data::Control::Joystick, {Touch::Joystick}, {Type::Mobile}, 0},
        {2, true, Data::Control::SteeringWheel, {Touch::SteeringWheel}, {Type::Mobile}, 0},
        {3, true, Data::Control::Accelerometer, {Touch::Gyro}, {Type::Mobile}, 0},
        {4, true, Data::Control::Keyboard, {}, {Type::Keyboard}, 0},
        // No keyboard: the input manager's reset takes over (it rewrites the mode and the key).
        {4, false, Data::Control::Keyboard, {}, {}, 1},
        {5, true, Data::Control::Buttons, {Touch::TouchScreen}, {Type::Mobile}, 0},
        {-7, false, Data::Control::Buttons, {Touch::TouchScreen}, {Type::Mobile}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : std::string("missing"));
        // A new fixture for each row, so that calls recorded for one stored value do not count
        // towards the next.
        GameplayScene world;
        world.vehicle.keyboard = c.keyboard;
        if (c.stored) {
            ob::Prefs::SetInt("DRP_Controls", *c.stored);
        }
        world.Load();
        EXPECT_EQ(GameState::Settings().Controls, c.controls);
        EXPECT_EQ(world.vehicle.touch, c.touch);
        EXPECT_EQ(world.vehicle.controllers, c.controllers);
        EXPECT_EQ(world.vehicle.resets, c.resets);
        EXPECT_TRUE(GameState::Scene().IsGameplay);
    }
}

// The bus-door buttons show the doors of the player's bus: intact, jammed, or left as they are for a
// car without bus doors.
TEST(GoMenuTest, BusDoorButtonsShowWhetherThePlayersDoorsAreIntactOrJammed) {
    GameplayScene scene;
    scene.Load();
    // Two separate objects, because comparing shared pointers compares addresses and that is all
    // that tells intact from jammed here.
    auto intact = std::make_shared<ob::Sprite>();
    auto jammed = std::make_shared<ob::Sprite>();
    scene.go->SpriteOkDoor = intact;
    scene.go->SpriteBrokeDoor = jammed;
    ob::Image* icon = ob::GameObject::Create("Bus Door Icon")->AddComponent<ob::Image>();
    // The second slot is an empty Ref, so the update has to pass over a picture that is not there.
    scene.go->SpritesDoorBus = {ob::Ref<ob::Image>(icon), ob::Ref<ob::Image>()};
    // The order of the rows matters, since the icon carries over from one to the next. None comes
    // after Damaged and must keep the jammed sprite; the last row then shows that a jammed icon
    // can go back to intact.
    const struct {
        Services::BusDoorState state;
        std::shared_ptr<ob::Sprite> shown;
    } cases[] = {{Services::BusDoorState::Intact, intact},
                 {Services::BusDoorState::Damaged, jammed},
                 {Services::BusDoorState::None, jammed},
                 {Services::BusDoorState::Intact, intact}};
    for (const auto& c : cases) {
        scene.vehicle.busDoors = c.state;
        scene.go->UpdateSpritesButtonBusDoor();
        EXPECT_EQ(icon->GetSprite(), c.shown) << static_cast<int>(c.state);
    }
}

// The vehicle-changed event shows exactly the set the services choose, of each kind; a car without
// bus doors leaves their pictures alone.
TEST(GoMenuTest, TheChangedCarShowsOnlyTheChosenButtonSetOfEachKind) {
    GameplayScene scene;
    scene.Load();
    GoMenu& go = *scene.go;
    std::vector<ob::GameObject*> police, doors;
    // Names starting with "Police" go to one list and the rest to the other (rfind at position 0
    // is a prefix test). Both lists end up in the order driven, free camera, NPC, which gives the
    // indices 0 to 2 used below.
    for (const char* name : {"Police", "PoliceFreeCam", "PoliceNpc", "Doors", "DoorsFreeCam", "DoorsNpc"}) {
        (std::string(name).rfind("Police", 0) == 0 ? police : doors).push_back(ob::GameObject::Create(name));
    }
    go.policeButtons = police[0];
    go.policeButtonsFreeCam = police[1];
    go.policeButtonsNpc = police[2];
    go.DoorBusButtons = doors[0];
    go.DoorBusButtonsFreeCam = doors[1];
    go.DoorBusButtonsNpc = doors[2];
    auto intact = std::make_shared<ob::Sprite>();
    auto jammed = std::make_shared<ob::Sprite>();
    go.SpriteOkDoor = intact;
    go.SpriteBrokeDoor = jammed;
    ob::Image* picture = ob::GameObject::Create("Door Picture")->AddComponent<ob::Image>();
    go.SpritesDoorBus = {ob::Ref<ob::Image>(picture)};
    using Set = Services::HudSet;
    // `police` and `door` are the index of the one set that must be active, or -1 for none. The
    // picture carries over between rows: it starts without a sprite and stays so in the first row,
    // turns jammed, then intact, and the last row, with door state None, must still show intact.
    const struct {
        Services::HudSets sets;
        Services::BusDoorState doors;
        int police;
        int door;
        std::shared_ptr<ob::Sprite> picture;
    } cases[] = {
        {{Set::Driven, Set::None, false}, Services::BusDoorState::None, 0, -1, nullptr},
        {{Set::FreeCam, Set::FreeCam, true}, Services::BusDoorState::Damaged, 1, 1, jammed},
        {{Set::None, Set::Npc, true}, Services::BusDoorState::Intact, -1, 2, intact},
        {{Set::None, Set::None, true}, Services::BusDoorState::Intact, -1, -1, intact},
        {{Set::None, Set::None, false}, Services::BusDoorState::None, -1, -1, intact},
    };
    for (const auto& c : cases) {
        // Both answers are in place before the event, because the handler asks the services while
        // Emit is running. The checks follow without a tick, so the buttons have to change during
        // the event itself.
        scene.vehicle.hudSets = c.sets;
        scene.vehicle.busDoors = c.doors;
        scene.vehicle.vehicleChanged.Emit();
        // All three sets of a kind are checked each time. With -1 the comparison is false for
        // every index, so all of them must be inactive.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(police[static_cast<size_t>(i)]->ActiveSelf(), i == c.police) << i;
            EXPECT_EQ(doors[static_cast<size_t>(i)]->ActiveSelf(), i == c.door) << i;
        }
        EXPECT_EQ(picture->GetSprite(), c.picture);
    }
}

TEST(GoMenuTest, StartAppliesTheSceneSettings) {
    for (int fire : {1, 0}) {
        SCOPED_TRACE(fire);
        GameplayScene world([](ob::Scene& scene) {
            scene.CreateGameObject("Camera")->AddComponent<ob::Camera>();
            // The inactive camera must be collected too: the list is expected to hold two cameras,
            // both with the new view distance.
            ob::GameObject* hidden = scene.CreateGameObject("Hidden Camera");
            hidden->AddComponent<ob::Camera>();
            hidden->SetActive(false);
            auto* sun = scene.CreateGameObject("Sun")->AddComponent<ob::Light>();
            sun->type = ob::LightType::Directional;
            // Starts as Hard so that the Soft expected after the load can only come from a change
            // made on the way.
            sun->shadows = ob::LightShadows::Hard;
            // Handed to the GoMenu through the front root object, which is the GameController
            // because the fixture creates it before calling this builder.
            ob::GameObject* flames = scene.CreateGameObject("Fire");
            // The scene is still being built, so it is not searched yet.
            scene.GetRootGameObjects().front()->GetComponent<GoMenu>()->Fire = flames;
        });
        // Set before Load, since the distance is applied to the cameras while the menu starts: 720
        // here must come out as a far clip plane of 720.
        GameState::Settings().ViewDistance = 720;
        ob::Prefs::SetInt("Fire", fire);
        world.Load();

        // Stops the test on a wrong count, because the loop below would pass over an empty list
        // without checking anything.
        ASSERT_EQ(world.go->camInTheScene.size(), 2u);
        for (const ob::Ref<ob::Camera>& camera : world.go->camInTheScene) {
            EXPECT_FLOAT_EQ(camera->farClipPlane, 720.0f) << camera->GetName();
        }
        EXPECT_EQ(world.go->Fire->ActiveSelf(), fire == 1);
        EXPECT_EQ(ob::FindObjectOfType<ob::Light>()->shadows, ob::LightShadows::Soft);
        EXPECT_EQ(world.vehicle.vehicleChanged.Count(), 1u) << "subscribed while enabled";
        // Disabling has to drop the subscription at once, from one subscriber to none, with no
        // tick in between.
        world.go->SetEnabled(false);
        EXPECT_EQ(world.vehicle.vehicleChanged.Count(), 0u);
    }
}

} // namespace
