/*
 * Drives the on-screen controls with simulated mouse input and direct calls, then checks their
 * input values, positions and visibility. The fixture builds the controls once per test; SetLayout
 * selects the steering control, and DragThrough and ReleaseMouse perform a drag in two halves so
 * that a test can look at the control while it is held. Many expected values follow from rates per
 * second and the fixed 1/60 second frame, so changing the step or a rate changes the numbers.
 */
#include "InputTestSupport.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "vehicle/input/Tavik_MobileButtons.h"
#include "vehicle/input/Tavik_TouchControls.h"
#include "vehicle/input/Tavik_UIController.h"
#include "vehicle/input/Tavik_UIJoystick.h"
#include "vehicle/input/Tavik_UISteeringWheelController.h"

#include <cmath>
#include <vector>

namespace {

// The built touch controls on a 1280×720 canvas at scale 1, in Mobile mode.
struct TouchControlsTest : InputFixture {
    Tavik_MobileButtons* buttons = nullptr;

    TouchControlsTest() {
        settings->controllerType = Tavik_Settings::ControllerType::Mobile;
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas();
        buttons = Tavik_TouchControls::Build(*canvas->GetGameObject());
        Frame();
    }

    // Storing the setting does not by itself rearrange the controls; the frames that follow give
    // them time to pick it up.
    void SetLayout(Tavik_Settings::MobileController layout) {
        settings->mobileController = layout;
        Frame();
        Frame();
    }
    static ob::Vector2 Centre(const ob::Component* control) {
        return ob::RectTransform::Find(control->GetGameObject())->WorldBounds().Center();
    }
    static bool Shown(const ob::Component* control) { return control->GetGameObject()->ActiveSelf(); }

    void Touch(int finger, ob::TouchPhase phase, ob::Vector2 at) { ob::Input::InjectTouch(finger, phase, at); }
    // Presses at `from` and moves to each point in turn, a frame each, holding the last.
    void DragThrough(ob::Vector2 from, std::initializer_list<ob::Vector2> points) {
        ob::Input::InjectMouseButton(0, true, from);
        Frame();
        for (ob::Vector2 p : points) {
            ob::Input::InjectMouseMove(p);
            Frame();
        }
    }
    void ReleaseMouse() {
        ob::Input::InjectMouseButton(0, false);
        Frame();
    }
};

// At 1/60 second a frame, a press adds 0.05 and a release takes away about 0.083. So 18 frames
// give 0.9 and two more give 1; after release, 9 frames leave 0.25 and three more reach 0.
TEST_F(TouchControlsTest, ButtonReachesFullInputAfterAThirdSecondAndDropsInAFifth) {
    Tavik_UIController* gas = buttons->gasButton.Get();
    gas->OnPress(true);
    Run(0.3);
    EXPECT_LT(gas->input, 0.95f);
    Run(1.0 / 30.0);
    EXPECT_NEAR(gas->input, 1.0f, 1e-4f) << "sensitivity 3 a second";
    gas->OnPress(false);
    Run(0.15);
    EXPECT_GT(gas->input, 0.2f);
    Run(0.05);
    EXPECT_NEAR(gas->input, 0.0f, 1e-4f) << "gravity 5 a second";

    // After 0.2 seconds the input is about 0.6. Normal release would leave about 0.52 one frame
    // later, so an exact 0 shows that disabling the control clears it at once.
    gas->OnPress(true);
    Run(0.2);
    gas->GetGameObject()->GetComponent<ob::Button>()->SetInteractable(false);
    Frame();
    EXPECT_EQ(gas->input, 0.0f) << "a control that is not interactable reads 0";
    EXPECT_FALSE(gas->pressing);
}

TEST_F(TouchControlsTest, GradualPedalReadsTheSliderOnlyWhileHeld) {
    Tavik_UIController* pedal = buttons->gradualGasButton.Get();
    ob::Slider* slider = pedal->GetGameObject()->GetComponent<ob::Slider>();
    const ob::UIRect bounds = ob::RectTransform::Find(slider->GetGameObject())->WorldBounds();
    // The press lands three quarters of the way up the slider. The pedal is compared with the
    // slider's own value rather than 0.75, so the test does not depend on how the slider maps
    // positions.
    ob::Input::InjectMouseButton(0, true, {bounds.Center().x, bounds.y + bounds.height * 0.75f});
    Frame();
    Frame();
    EXPECT_NEAR(pedal->input, slider->GetValue(), 1e-6f);
    EXPECT_GT(pedal->input, 0.5f);
    ReleaseMouse();
    Frame();
    EXPECT_EQ(pedal->input, 0.0f);
    EXPECT_EQ(slider->GetValue(), 0.0f) << "the pedal springs back";
}

TEST_F(TouchControlsTest, LayoutFollowsTheTouchControlKind) {
    using Layout = Tavik_Settings::MobileController;
    struct Case {
        Layout layout;
        bool arrows, wheel, joystick;
        // Where the brake sits: 0 its own place, 1 the left arrow's.
        int brakeAt;
    };
    // Gyro comes up twice, each time followed by a layout that needs the brake back in its own
    // place. This catches a brake that stays at the left arrow or drifts after repeated moves.
    const Case cases[] = {{Layout::SteeringWheel, false, true, false, 0}, {Layout::Gyro, false, false, false, 1},
                          {Layout::TouchScreen, true, false, false, 0},   {Layout::Joystick, false, false, true, 0},
                          {Layout::Gyro, false, false, false, 1},         {Layout::Joystick, false, false, true, 0}};
    // Both positions are recorded before the first layout change, because Gyro moves the brake and
    // later rows compare with where it began.
    const ob::Vector3 brakeHome = buttons->brakeButton->GetTransform()->GetPosition();
    const ob::Vector3 leftArrow = buttons->leftButton->GetTransform()->GetPosition();
    EXPECT_EQ(buttons->orgBrakeButtonPos, brakeHome);
    for (const Case& c : cases) {
        SetLayout(c.layout);
        const int layout = static_cast<int>(c.layout);
        EXPECT_EQ(Shown(buttons->leftButton.Get()), c.arrows) << layout;
        EXPECT_EQ(Shown(buttons->rightButton.Get()), c.arrows) << layout;
        EXPECT_EQ(Shown(buttons->steeringWheel.Get()), c.wheel) << layout;
        EXPECT_EQ(Shown(buttons->joystick.Get()), c.joystick) << layout;
        EXPECT_EQ(buttons->brakeButton->GetTransform()->GetPosition(), c.brakeAt == 0 ? brakeHome : leftArrow)
            << layout;
        EXPECT_FALSE(Shown(buttons->NOSButton.Get())) << "a car without nitrous shows no nitrous button";
    }

    // The last layout was Joystick, so the joystick was visible until this call and its check
    // shows a real change.
    buttons->DisableButtons();
    const std::vector<const ob::Component*> controls{buttons->gasButton.Get(), buttons->gradualGasButton.Get(),
                                                     buttons->brakeButton.Get(), buttons->handbrakeButton.Get(),
                                                     buttons->joystick.Get()};
    for (const ob::Component* control : controls) {
        EXPECT_FALSE(Shown(control)) << control->GetName();
    }
}

TEST_F(TouchControlsTest, SteeringWheelTurnsWithTheDragAndIsClamped) {
    SetLayout(Tavik_Settings::MobileController::SteeringWheel);
    Tavik_UISteeringWheelController* wheel = buttons->steeringWheel.Get();
    const ob::Vector2 c = Centre(wheel);
    // World y points up, so up, right, down, left is a clockwise turn, which counts as positive.
    const ob::Vector2 up = c + ob::Vector2(0.0f, 100.0f), right = c + ob::Vector2(100.0f, 0.0f),
                      left = c + ob::Vector2(-100.0f, 0.0f), down = c + ob::Vector2(0.0f, -100.0f);
    struct Case {
        const char* name;
        std::initializer_list<ob::Vector2> path;
        float angle;
    };
    // The paths move in steps of at most 90 degrees, which leaves the direction of each step
    // clear. The last path covers 45 + 45 + 5 × 90 = 540 degrees and must stop at 270.
    const Case cases[] = {
        {"a quarter turn right", {c + ob::Vector2(30.0f, 95.0f), c + ob::Vector2(70.0f, 70.0f), right}, 90.0f},
        {"a quarter turn left", {c + ob::Vector2(-30.0f, 95.0f), c + ob::Vector2(-70.0f, 70.0f), left}, -90.0f},
        {"one and a half turns stop at 270",
         {c + ob::Vector2(70.0f, 70.0f), right, down, left, up, right, down, left},
         270.0f},
    };
    for (const Case& k : cases) {
        wheel->steeringWheelAngle = 0.0f;
        DragThrough(up, k.path);
        EXPECT_NEAR(wheel->steeringWheelAngle, k.angle, 0.5f) << k.name;
        // The input is the angle as a share of 270 degrees, rounded to hundredths: 90 / 2.7 is
        // 33.3, which gives 0.33, and 270 gives 1.
        EXPECT_NEAR(wheel->input, std::round(k.angle / 2.7f) / 100.0f, 1e-6f) << k.name;
        // Euler angles are compared in the range from 0 to 360 and grow anticlockwise, so 90
        // degrees right is expected as 270 and 90 left as 90.
        EXPECT_NEAR(ob::Quat::EulerAngles(wheel->GetTransform()->GetLocalRotation()).z,
                    std::fmod(360.0f - k.angle, 360.0f), 0.5f)
            << "the image turns clockwise for a right turn: " << k.name;
        ReleaseMouse();
        // Even from 270 degrees, the return at 2000 degrees a second takes about 0.14 seconds,
        // well within this run.
        Run(0.5);
        EXPECT_EQ(wheel->steeringWheelAngle, 0.0f) << "back to the centre: " << k.name;
    }

    // Inside the 5-pixel centre zone the touch does not turn the wheel.
    DragThrough(up, {c + ob::Vector2(40.0f, 80.0f), c + ob::Vector2(3.0f, -3.0f)});
    // The pointer is already inside the zone here, about 4.2 pixels from the centre. The next move
    // swings its direction by roughly 100 degrees at 3.6 pixels, so a wheel that still followed
    // would clearly turn.
    const float beforeCentre = wheel->steeringWheelAngle;
    ob::Input::InjectMouseMove(c + ob::Vector2(-3.0f, -2.0f));
    Frame();
    EXPECT_EQ(wheel->steeringWheelAngle, beforeCentre);
    ReleaseMouse();
}

TEST_F(TouchControlsTest, SteeringWheelReturnsAt2000DegreesASecondAndSnapsWithin20) {
    SetLayout(Tavik_Settings::MobileController::SteeringWheel);
    Tavik_UISteeringWheelController* wheel = buttons->steeringWheel.Get();
    struct Case {
        float from;
        double seconds;
        float to;
    };
    // In 0.05 seconds the wheel moves 100 degrees, from 270 to 170. The snap depends on the angle
    // before the step: 21 moves 2 degrees to 19 and stays there, while 19 goes straight to 0
    // instead of 17.
    const Case cases[] = {
        {270.0f, 0.05, 170.0f}, {-270.0f, 0.05, -170.0f}, {21.0f, 0.001, 19.0f}, {19.0f, 0.001, 0.0f}};
    for (const Case& c : cases) {
        wheel->steeringWheelAngle = c.from;
        Frame(c.seconds);
        EXPECT_NEAR(wheel->steeringWheelAngle, c.to, 0.01f) << c.from;
    }

    // Halves round to even: 33.75° is 0.125 and 101.25° is 0.375 of the lock.
    wheel->steeringWheelResetPosSpeed = 0.0f;
    // 33.75 / 270 is 12.5 hundredths and becomes 12, while 101.25 / 270 is 37.5 and becomes 38.
    // Rounding halves away from zero would give 0.13 for the first.
    const float angles[] = {33.75f, 101.25f, -33.75f};
    const float inputs[] = {0.12f, 0.38f, -0.12f};
    for (int i = 0; i < 3; ++i) {
        wheel->steeringWheelAngle = angles[i];
        Frame();
        EXPECT_FLOAT_EQ(wheel->input, inputs[i]) << angles[i];
    }
}

TEST_F(TouchControlsTest, JoystickIsProportionalInsideTheRimAndAUnitVectorBeyond) {
    SetLayout(Tavik_Settings::MobileController::Joystick);
    Tavik_UIJoystick* stick = buttons->joystick.Get();
    const ob::Vector2 c = Centre(stick);
    // Half the width is the radius at which the input reaches length 1.
    const float r = ob::RectTransform::Find(stick->GetGameObject())->Size().x * 0.5f;
    struct Case {
        ob::Vector2 offset;
        ob::Vector2 input;
    };
    // The second offset has length 0.5 r and is kept in proportion. The third has length 5 r, so
    // it is divided by its own length: 3/5 and 4/5.
    const Case cases[] = {
        {{r * 0.5f, 0.0f}, {0.5f, 0.0f}}, {{-r * 0.3f, r * 0.4f}, {-0.3f, 0.4f}}, {{r * 3.0f, r * 4.0f}, {0.6f, 0.8f}}};
    for (const Case& k : cases) {
        DragThrough(c, {c + k.offset});
        EXPECT_NEAR(stick->inputVector.x, k.input.x, 1e-4f);
        EXPECT_NEAR(stick->inputVector.y, k.input.y, 1e-4f);
        // The handle follows the limited input rather than the pointer, so in the third case it
        // stops on the rim at (0.6 r, 0.8 r).
        const ob::Vector2 handle = stick->handleSprite->GetAnchoredPosition();
        EXPECT_NEAR(handle.x, k.input.x * r, 1e-3f);
        EXPECT_NEAR(handle.y, k.input.y * r, 1e-3f);
        ReleaseMouse();
        EXPECT_EQ(stick->inputVector, ob::Vector2(0.0f)) << "released";
        EXPECT_EQ(stick->handleSprite->GetAnchoredPosition(), ob::Vector2(0.0f));
    }
}

} // namespace
