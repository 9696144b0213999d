/*
 * Follows injected device events through the input layer to the car. The first test compares the
 * record returned by Tavik_InputManager::GetInputs with expected values for several controller
 * types and bindings. The others press keys, pad buttons and on-screen controls and look at the
 * state of a spawned car. The tests run a frame or more between an injection and the check that
 * depends on it, so that the engine can take the event in.
 */
#include "InputTestSupport.h"

#include "platform/core/GameObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/RectTransform.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_MobileButtons.h"
#include "vehicle/input/Tavik_TouchControls.h"
#include "vehicle/input/Tavik_UIController.h"
#include "vehicle/templates/CarTemplates.h"

#include <functional>

namespace {

using Controller = Tavik_Settings::ControllerType;
using InputTest = InputFixture;

// A field that a controller type does not write has to keep its value from the previous read. Each
// case therefore starts from the same earlier record, and its expected values mix that record with
// what the devices give.
TEST_F(InputTest, GetInputsReadsTheDeviceOfTheControllerType) {
    // Throttle, brake and steering differ from what the injected devices produce, so a kept 0.3
    // throttle can be told from a read 0.5 or 0. Handbrake and boost start at 1 so that a key that
    // is up shows as a change to 0.
    Tavik_Inputs earlier;
    earlier.SetInput(0.3f, 0.4f, -0.5f, 0.6f, 1.0f, 1.0f);
    struct Case {
        const char* name;
        Controller controller;
        std::function<void(Tavik_Settings&)> change;
        Tavik_Inputs expected;
    };
    // Clutch is the fourth argument of SetInput and is fixed at 0.6, as in the earlier record,
    // because no case is expected to change it.
    auto inputs = [](float throttle, float brake, float steer, float handbrake, float boost) {
        Tavik_Inputs i;
        i.SetInput(throttle, brake, steer, 0.6f, handbrake, boost);
        return i;
    };
    // In the first case H and G are down but not bound, so handbrake and boost fall from 1 to 0;
    // the second case binds them and expects 1. Where the right trigger's name is cleared,
    // throttle stays at 0.3 while brake still becomes 0.5.
    const Case cases[] = {
        // The pad: left stick right and down, both triggers half in, B and A held.
        {"keyboard reads the stick through its axes, not the pad buttons", Controller::Keyboard, [](Tavik_Settings&) {},
         inputs(0.0f, 1.0f, 1.0f, 0.0f, 0.0f)},
        {"keyboard keys", Controller::Keyboard,
         [](Tavik_Settings& s) { s.handbrakeKB = ob::KeyCode::H, s.boostKB = ob::KeyCode::G; },
         inputs(0.0f, 1.0f, 1.0f, 1.0f, 1.0f)},
        {"xbox pad", Controller::XBox360One, [](Tavik_Settings&) {}, inputs(0.5f, 0.5f, 1.0f, 1.0f, 1.0f)},
        {"ps4 pad", Controller::PS4, [](Tavik_Settings&) {}, inputs(0.5f, 0.5f, 1.0f, 1.0f, 1.0f)},
        {"unnamed pad inputs are kept", Controller::XBox360One,
         [](Tavik_Settings& s) { s.Xbox_triggerRightInput.clear(), s.Xbox_boostKB.clear(); },
         inputs(0.3f, 0.5f, 1.0f, 1.0f, 1.0f)},
        {"touch without touch controls keeps the record", Controller::Mobile, [](Tavik_Settings&) {},
         inputs(0.3f, 0.4f, -0.5f, 1.0f, 1.0f)},
        {"steering wheel", Controller::LogitechSteeringWheel, [](Tavik_Settings&) {},
         inputs(0.3f, 0.4f, -0.5f, 1.0f, 1.0f)},
        {"custom", Controller::Custom, [](Tavik_Settings&) {}, inputs(0.3f, 0.4f, -0.5f, 1.0f, 1.0f)},
    };
    // The devices hold this state for the whole loop, so one frame before it is enough: the cases
    // differ in settings alone. A raw trigger value of 0.525 is expected to read as 0.5, and the
    // stick pulled fully down gives the keyboard type throttle 0 and brake 1.
    ob::Input::InjectAxis(ob::GamepadAxis::LeftX, 1.0f);
    ob::Input::InjectAxis(ob::GamepadAxis::LeftY, -1.0f);
    ob::Input::InjectAxis(ob::GamepadAxis::LeftTrigger, 0.525f);
    ob::Input::InjectAxis(ob::GamepadAxis::RightTrigger, 0.525f);
    ob::Input::InjectGamepadButton(ob::GamepadButton::East, true);
    ob::Input::InjectGamepadButton(ob::GamepadButton::South, true);
    ob::Input::InjectKey(ob::KeyCode::H, true);
    ob::Input::InjectKey(ob::KeyCode::G, true);
    Frame();
    for (const Case& c : cases) {
        // Assigning a default object through the pointer undoes the previous case's changes and
        // keeps the instance the fixture fetched. Otherwise the H and G bindings would carry over
        // into later cases.
        Tavik_Settings fresh;
        *settings = fresh;
        settings->controllerType = c.controller;
        c.change(*settings);
        // The scripted read puts the earlier values into the record. Passing nullopt then ends the
        // scripting, so the second GetInputs reads the devices over those values and leaves the
        // unwritten fields as they were.
        Tavik_InputManager::ScriptInputs(earlier);
        Tavik_InputManager::GetInputs();
        Tavik_InputManager::ScriptInputs(std::nullopt);
        const Tavik_Inputs got = Tavik_InputManager::GetInputs();
        EXPECT_NEAR(got.throttleInput, c.expected.throttleInput, 1e-4f) << c.name;
        EXPECT_NEAR(got.brakeInput, c.expected.brakeInput, 1e-4f) << c.name;
        EXPECT_NEAR(got.steerInput, c.expected.steerInput, 1e-4f) << c.name;
        EXPECT_EQ(got.handbrakeInput, c.expected.handbrakeInput) << c.name;
        EXPECT_EQ(got.boostInput, c.expected.boostInput) << c.name;
        EXPECT_EQ(got.clutchInput, 0.6f) << "never written: " << c.name;
    }
}

// A Sedan on the test world's asphalt, registered as the player's car, with its engine running.
struct CarInputTest : InputFixture {
    TestWorld world;
    Tavik_CarControllerV3* car = nullptr;

    // The base fixture has already reset the settings and input state here. The world is built in
    // the body rather than in a member initialiser so that it comes after the ground material and
    // vehicle resets. The car starts 0.7 above the asphalt and gets 30 frames before the test body
    // begins.
    CarInputTest() {
        Tavik_GroundMaterials::ResetInstance();
        Tavik_CarControllerV3::ResetActiveVehicles();
        world = TestWorld::Build();
        Tavik_SceneManager::Instance();
        car = CarTemplates::Spawn("Sedan", world.asphaltStart + ob::Vector3(0.0f, 0.7f, 0.0f));
        Run(0.5);
    }
    // The frame after the release matters as much as the one after the press: without it, two taps
    // of the same key in a row, such as Q and Q below, would look like one long hold.
    void Tap(ob::KeyCode key) {
        ob::Input::InjectKey(key, true);
        Frame();
        ob::Input::InjectKey(key, false);
        Frame();
    }
};

TEST_F(CarInputTest, KeyboardCommandsToggleLightsIndicatorsAndTheEngine) {
    using Ind = Tavik_CarControllerV3::IndicatorsOn;
    ASSERT_TRUE(car->engineRunning);
    struct Step {
        ob::KeyCode key;
        bool lowBeam;
        Ind indicators;
        bool engine;
    };
    // Each row gives the state after its key, and the state carries over from row to row. An
    // indicator key switches straight from another mode to its own and turns off when its own mode
    // is already on: E goes from All to Right, and E again to Off.
    const Step steps[] = {
        {ob::KeyCode::L, true, Ind::Off, true},   {ob::KeyCode::E, true, Ind::Right, true},
        {ob::KeyCode::Q, true, Ind::Left, true},  {ob::KeyCode::Q, true, Ind::Off, true},
        {ob::KeyCode::Z, true, Ind::All, true},   {ob::KeyCode::E, true, Ind::Right, true},
        {ob::KeyCode::E, true, Ind::Off, true},   {ob::KeyCode::L, false, Ind::Off, true},
        {ob::KeyCode::I, false, Ind::Off, false},
    };
    for (const Step& s : steps) {
        Tap(s.key);
        EXPECT_EQ(car->lowBeamHeadLightsOn, s.lowBeam) << ob::KeyCodeName(s.key);
        EXPECT_EQ(car->indicatorsOn, s.indicators) << ob::KeyCodeName(s.key);
        EXPECT_EQ(car->engineRunning, s.engine) << ob::KeyCodeName(s.key);
    }
    // The last row left the engine off. The start is checked after two seconds rather than on the
    // next frame.
    Tap(ob::KeyCode::I);
    Run(2.0);
    EXPECT_TRUE(car->engineRunning) << "the key starts it again";

    // K and N act as long as they are held, unlike the toggles above, so they are pressed and
    // released separately instead of through Tap.
    ob::Input::InjectKey(ob::KeyCode::K, true);
    ob::Input::InjectKey(ob::KeyCode::N, true);
    Frame();
    EXPECT_TRUE(car->highBeamHeadLightsOn);
    EXPECT_TRUE(car->NGear);
    ob::Input::InjectKey(ob::KeyCode::K, false);
    ob::Input::InjectKey(ob::KeyCode::N, false);
    Frame();
    EXPECT_FALSE(car->highBeamHeadLightsOn) << "held only";
    EXPECT_FALSE(car->NGear);

    // The low beam is off at this point, so a tap that still got through would turn it on and fail
    // the check.
    car->SetCanControl(false);
    Tap(ob::KeyCode::L);
    EXPECT_FALSE(car->lowBeamHeadLightsOn) << "a car the player does not control takes no commands";
}

TEST_F(CarInputTest, PadDPadSetsTheIndicatorsAndShouldersShiftAManualBox) {
    using Ind = Tavik_CarControllerV3::IndicatorsOn;
    settings->controllerType = Controller::XBox360One;
    struct Step {
        ob::GamepadButton button;
        Ind indicators;
    };
    const Step steps[] = {{ob::GamepadButton::DpadRight, Ind::Right},
                          {ob::GamepadButton::DpadLeft, Ind::Left},
                          {ob::GamepadButton::DpadUp, Ind::All},
                          {ob::GamepadButton::DpadDown, Ind::Off}};
    // The release is checked inside the loop too, so each button starts from indicators that are
    // off and cannot pass on a mode left by the one before.
    for (const Step& s : steps) {
        ob::Input::InjectGamepadButton(s.button, true);
        Frame();
        EXPECT_EQ(car->indicatorsOn, s.indicators) << ob::GamepadButtonName(s.button);
        ob::Input::InjectGamepadButton(s.button, false);
        Frame();
        EXPECT_EQ(car->indicatorsOn, Ind::Off) << "only while held";
    }

    // The gear is noted before the press because the check is relative: one press of the shoulder
    // must raise it by exactly one.
    settings->useAutomaticGear = false;
    const int gear = car->currentGear;
    ob::Input::InjectGamepadButton(ob::GamepadButton::RightShoulder, true);
    Frame();
    EXPECT_TRUE(car->highBeamHeadLightsOn) << "RB is also the high beam";
    ob::Input::InjectGamepadButton(ob::GamepadButton::RightShoulder, false);
    // The shift gets a full second to complete before the gear is compared.
    Run(1.0);
    EXPECT_EQ(car->currentGear, gear + 1);
}

TEST_F(CarInputTest, TouchControlsDriveTheCarThroughTheInputLayer) {
    settings->controllerType = Controller::Mobile;
    ob::Canvas* canvas = ob::DefaultControls::CreateCanvas();
    Tavik_MobileButtons* buttons = Tavik_TouchControls::Build(*canvas->GetGameObject());
    // The controls are built after the controller type was set, so the change is announced by
    // hand, followed by a frame before their positions are used.
    Tavik_SceneManager::OnControllerChanged().Emit();
    Frame();
    // The centre of the world bounds can serve as a touch position because the fixture's window
    // size makes canvas units equal window pixels.
    auto centre = [](const ob::Component* c) {
        return ob::RectTransform::Find(c->GetGameObject())->WorldBounds().Center();
    };
    // Three separate finger ids keep the presses independent, so gas and both arrows are held at
    // once. Half a second is longer than the third of a second a button needs to reach full input.
    ob::Input::InjectTouch(1, ob::TouchPhase::Began, centre(buttons->gasButton.Get()));
    ob::Input::InjectTouch(2, ob::TouchPhase::Began, centre(buttons->leftButton.Get()));
    ob::Input::InjectTouch(3, ob::TouchPhase::Began, centre(buttons->rightButton.Get()));
    Run(0.5);
    Tavik_Inputs read = Tavik_InputManager::GetInputs();
    EXPECT_FLOAT_EQ(read.throttleInput, 1.0f);
    EXPECT_FLOAT_EQ(read.steerInput, 0.0f) << "both arrows cancel out";
    EXPECT_GT(car->throttleInput, 0.9f) << "the car reads them";

    // Lifting the right finger lets that arrow fall back to 0 within the half second, leaving the
    // left arrow's full -1.
    ob::Input::InjectTouch(3, ob::TouchPhase::Ended, centre(buttons->rightButton.Get()));
    Run(0.5);
    EXPECT_FLOAT_EQ(Tavik_InputManager::GetInputs().steerInput, -1.0f);
    EXPECT_LT(car->steerInput, 0.0f);

    // No frame runs between the signal and the check, so the button has to be hidden during Emit
    // itself.
    settings->controllerType = Controller::Keyboard;
    Tavik_SceneManager::OnControllerChanged().Emit();
    EXPECT_FALSE(buttons->gasButton->GetGameObject()->ActiveSelf()) << "hidden outside Mobile mode";
}

} // namespace
