/*
 * Checks what the dashboard shows for a given car: labels, lamps, needles, panels, cockpit dials
 * and the HUD tint. Most tests write the car's or the settings' fields directly, run one pass and
 * compare the widgets with a table of expected values. DisplayFixture puts Tavik_DashboardInputs
 * and the display on the HUD canvas, and its Show method updates them in that order. Some tables
 * are sequences, in which a row's result depends on what the row before left on the widget. The
 * cockpit and colour tests build their own component on an inactive object, fill in its fields and
 * then activate it.
 */
#include "DashboardFixture.h"

#include "platform/core/Transform.h"
#include "platform/render/Light.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Slider.h"
#include "vehicle/dashboard/Tavik_DashboardColors.h"
#include "vehicle/dashboard/Tavik_DashboardInputs.h"
#include "vehicle/dashboard/Tavik_DashboardObjects.h"
#include "vehicle/dashboard/Tavik_UIDashboardDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Display = Tavik_UIDashboardDisplay;
using IndicatorsOn = Tavik_CarControllerV3::IndicatorsOn;

// The display and its inputs on the HUD canvas with every label, lamp, panel and needle.
struct DisplayFixture : DashboardFixture {
    Display* display = nullptr;
    Tavik_DashboardInputs* inputs = nullptr;

    DisplayFixture() {
        ob::GameObject* hud = canvas->GetGameObject();
        // The inputs go on before the display, because a display that finds none on its object
        // disables itself as soon as it is added.
        inputs = hud->AddComponent<Tavik_DashboardInputs>();
        display = hud->AddComponent<Display>();
        // The helpers create each widget under the HUD canvas. Labels start empty, so text seen
        // later was written by the display.
        auto label = [&](const char* name) {
            return ob::DefaultControls::CreateText(canvas->GetTransform(), "", 14, name);
        };
        auto lamp = [&](const char* name) { return ob::DefaultControls::CreateImage(canvas->GetTransform(), name); };
        auto object = [&](const char* name) { return ob::GameObject::Create(name, canvas->GetTransform()); };
        display->RPMLabel = label("RPM");
        display->KMHLabel = label("KMH");
        display->GearLabel = label("Gear");
        display->recordingLabel = label("Recording");
        display->ABS = lamp("ABS");
        display->ESP = lamp("ESP");
        display->Park = lamp("Park");
        display->Headlights = lamp("Headlights");
        display->leftIndicator = lamp("Left");
        display->rightIndicator = lamp("Right");
        display->heatIndicator = lamp("Heat");
        display->fuelIndicator = lamp("Fuel");
        display->rpmIndicator = lamp("Rpm");
        display->topButtons = object("TopButtons");
        display->controllerButtons = object("ControllerButtons");
        display->gauges = object("Gauges");
        display->customizationMenu = object("Customization");
        inputs->RPMNeedle = object("RPMNeedle");
        inputs->KMHNeedle = object("KMHNeedle");
        inputs->turboGauge = object("TurboGauge");
        inputs->turboNeedle = object("TurboNeedle");
        inputs->NOSGauge = object("NOSGauge");
        inputs->NoSNeedle = object("NOSNeedle");
        inputs->heatGauge = object("HeatGauge");
        inputs->heatNeedle = object("HeatNeedle");
        inputs->fuelGauge = object("FuelGauge");
        inputs->fuelNeedle = object("FuelNeedle");
    }
    // One pass of the gauges and the display over the car as it stands.
    void Show() {
        // Both are called directly instead of through a frame, so the engine gets no tick in which
        // to change the car fields a test has just set.
        inputs->Update();
        display->LateUpdate();
    }
    static float NeedleAngle(const ob::Ref<ob::GameObject>& needle) {
        // Clockwise degrees: the needle turns by the negative angle about z.
        const ob::Vector3 up = needle->GetTransform()->GetLocalRotation() * ob::Vec3::Up();
        // A needle turned by -90 degrees about z has its up vector at (1, 0); atan2(-1, 0) is -90
        // degrees, and the sign change gives 90. Results lie between -180 and 180, so a larger
        // sweep would wrap around.
        return -glm::degrees(std::atan2(-up.x, up.y));
    }
};

TEST(DashboardDisplayTest, SpeedRevAndGearLabelsFollowTheCar) {
    DisplayFixture f;
    struct Case {
        bool mph;
        float speed, rpm;
        int gear, direction;
        bool changing, neutral;
        const char *kmh, *rpmText, *gearText;
    };
    // Speeds and revs are rounded to whole numbers, 99.6 to 100 and 0.4 to 0. In miles 100 shows
    // as 62. Gears count from 0, so gear 2 reads 3, while a shift in progress or neutral reads N
    // and direction -1 reads R whatever the gear.
    const std::vector<Case> cases{
        {false, 99.6f, 3000.4f, 2, 1, false, false, "100", "3000", "3"},
        {true, 100.0f, 800.0f, 0, 1, false, false, "62", "800", "1"},
        {false, 50.0f, 4000.0f, 1, 1, true, false, "50", "4000", "N"},
        {false, 50.0f, 4000.0f, 1, 0, false, true, "50", "4000", "N"},
        {false, 12.0f, 2000.0f, 0, -1, false, false, "12", "2000", "R"},
        {false, 0.4f, 0.0f, 0, 1, false, false, "0", "0", "1"},
    };
    // The settings object is shared and outlives the fixture's car, so the units are put back to
    // KMH after the loop.
    Tavik_Settings* settings = Tavik_Settings::Instance().get();
    for (const Case& c : cases) {
        settings->units = c.mph ? Tavik_Settings::Units::MPH : Tavik_Settings::Units::KMH;
        f.car->speed = c.speed;
        f.car->engineRPM = c.rpm;
        f.car->currentGear = c.gear;
        f.car->direction = c.direction;
        f.car->changingGear = c.changing;
        f.car->NGear = c.neutral;
        f.Show();
        EXPECT_EQ(f.display->KMHLabel->GetText(), c.kmh);
        EXPECT_EQ(f.display->RPMLabel->GetText(), c.rpmText);
        EXPECT_EQ(f.display->GearLabel->GetText(), c.gearText) << c.kmh << " " << c.gearText;
        // The speed needle turns one degree for each unit shown: 100 km/h with miles selected is
        // 62 degrees.
        EXPECT_NEAR(DisplayFixture::NeedleAngle(f.inputs->KMHNeedle), c.mph ? c.speed * 0.62f : c.speed, 0.01f);
        // The rev needle turns one degree for each 50 rpm, so 800 rpm is 16 degrees.
        EXPECT_NEAR(DisplayFixture::NeedleAngle(f.inputs->RPMNeedle), c.rpm / 50.0f, 0.01f);
    }
    settings->units = Tavik_Settings::Units::KMH;
}

TEST(DashboardDisplayTest, TheRecordLabelShowsTheRecordersModeInRussianOrEnglishAndKeepsItsTextOtherwise) {
    DisplayFixture f;
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    ob::Text* label = f.display->recordingLabel.Get();
    using Mode = Tavik_SceneManager::RecordMode;
    struct Step {
        Mode mode;
        const char* language;
        bool shown;
        const char* text;
    };
    // The rows run in order on one label. DE has no text of its own, so it keeps the Record left
    // by EN, even when the mode turns to Play. Neutral hides the label and empties it, which is
    // why UA then shows an empty label.
    const std::vector<Step> steps{
        {Mode::Record, "RU", true, "Запись"}, {Mode::Record, "EN", true, "Record"},
        {Mode::Record, "DE", true, "Record"}, {Mode::Play, "DE", true, "Record"},
        {Mode::Play, "RU", true, "Повтор"},   {Mode::Play, "EN", true, "Repeat"},
        {Mode::Neutral, "EN", false, ""},     {Mode::Play, "UA", true, ""},
    };
    for (const Step& s : steps) {
        // The mode is written straight to the manager, so no recording or replay has to run.
        manager->recordMode = s.mode;
        GameState::Settings().Language = s.language;
        f.Show();
        EXPECT_EQ(label->GetGameObject()->ActiveSelf(), s.shown) << s.language;
        EXPECT_EQ(label->GetText(), s.text) << static_cast<int>(s.mode) << " " << s.language;
        // The colour follows the mode even when the text is kept, so Play under DE has the replay
        // colour. In Neutral the label is hidden and its colour is not checked.
        if (s.mode != Mode::Neutral) {
            EXPECT_EQ(label->GetColor(), s.mode == Mode::Record ? Display::RecordColor : Display::ReplayColor);
        }
    }
}

TEST(DashboardDisplayTest, LampsLightFromTheCarsStateAndTheRevLampAtExactlyFiveHundredBelowTheLimit) {
    DisplayFixture f;
    // The lamp comes on at 7000 - 500 = 6500 rpm, that value included; 6499 leaves it dark.
    f.car->maxEngineRPM = 7000.0f;
    f.car->engineRPM = 6500.0f;
    f.Show();
    EXPECT_EQ(f.display->rpmIndicator->GetColor(), Display::WarningOn);
    f.car->engineRPM = 6499.0f;
    f.Show();
    EXPECT_EQ(f.display->rpmIndicator->GetColor(), Display::WarningOff);

    // First side of each threshold: a handbrake input of 0.2, a heat of exactly 100 and 9.9 in the
    // tank all light their lamps. ABS is acting and ESP is not, so the two assist colours are seen
    // in one pass.
    f.car->ABSAct = true;
    f.car->ESPAct = false;
    f.car->handbrakeInput = 0.2f;
    f.car->lowBeamHeadLightsOn = true;
    f.car->engineHeat = 100.0f;
    f.car->fuelTank = 9.9f;
    f.Show();
    EXPECT_EQ(f.display->ABS->GetColor(), Display::AssistActing);
    EXPECT_EQ(f.display->ESP->GetColor(), Display::LampWhite);
    EXPECT_EQ(f.display->Park->GetColor(), Display::ParkOn);
    EXPECT_EQ(f.display->Headlights->GetColor(), Display::BeamOn);
    EXPECT_EQ(f.display->heatIndicator->GetColor(), Display::WarningOn);
    EXPECT_EQ(f.display->fuelIndicator->GetColor(), Display::WarningOn);
    // The other side: a handbrake input of 0.1, a heat of 99.9 and a tank at exactly 10 leave the
    // lamps off. The heat limit is inclusive and the fuel limit is not.
    f.car->handbrakeInput = 0.1f;
    f.car->lowBeamHeadLightsOn = false;
    f.car->engineHeat = 99.9f;
    f.car->fuelTank = 10.0f;
    f.Show();
    EXPECT_EQ(f.display->Park->GetColor(), Display::ParkOff);
    EXPECT_EQ(f.display->Headlights->GetColor(), Display::LampWhite);
    EXPECT_EQ(f.display->heatIndicator->GetColor(), Display::WarningOff);
    EXPECT_EQ(f.display->fuelIndicator->GetColor(), Display::WarningOff);

    struct Case {
        IndicatorsOn on;
        bool left, right;
    };
    // All lights both sides, so each lamp has to accept its own side or All.
    for (const Case& c : {Case{IndicatorsOn::Off, false, false}, Case{IndicatorsOn::Right, false, true},
                          Case{IndicatorsOn::Left, true, false}, Case{IndicatorsOn::All, true, true}}) {
        f.car->indicatorsOn = c.on;
        f.Show();
        EXPECT_EQ(f.display->leftIndicator->GetColor(), c.left ? Display::IndicatorOn : Display::IndicatorOff);
        EXPECT_EQ(f.display->rightIndicator->GetColor(), c.right ? Display::IndicatorOn : Display::IndicatorOff);
    }
}

TEST(DashboardDisplayTest, PanelsFollowTheDisplayType) {
    DisplayFixture f;
    struct Case {
        Display::DisplayType type;
        bool top, controllers, gauges, customization;
    };
    // The panels are not reset between cases. Full must bring back what Customization hid, and the
    // last two cases must hide what Full showed.
    for (const Case& c : {Case{Display::DisplayType::Customization, false, false, false, true},
                          Case{Display::DisplayType::Full, true, true, true, false},
                          Case{Display::DisplayType::TopButtonsOnly, true, false, false, false},
                          Case{Display::DisplayType::Off, false, false, false, false}}) {
        f.display->SetDisplayType(c.type);
        // The panels are read after a frame has run with the new type.
        f.Frames(1);
        EXPECT_EQ(f.display->topButtons->ActiveSelf(), c.top) << static_cast<int>(c.type);
        EXPECT_EQ(f.display->controllerButtons->ActiveSelf(), c.controllers) << static_cast<int>(c.type);
        EXPECT_EQ(f.display->gauges->ActiveSelf(), c.gauges) << static_cast<int>(c.type);
        EXPECT_EQ(f.display->customizationMenu->ActiveSelf(), c.customization) << static_cast<int>(c.type);
    }
}

TEST(DashboardDisplayTest, TheTouchControlDropdownIsUsableOnlyUnderTouchControls) {
    DisplayFixture f;
    ob::Dropdown* dropdown = ob::DefaultControls::CreateDropdown(f.canvas->GetTransform(), {"a", "b"});
    f.display->mobileControllers = dropdown;
    Tavik_Settings* settings = Tavik_Settings::Instance().get();
    using C = Tavik_Settings::ControllerType;
    struct Case {
        C type;
        bool interactable;
    };
    // Custom leaves the dropdown as it was: unusable after Keyboard, usable after Mobile. The two
    // Custom rows differ only in the row before them, so the order must be kept.
    for (const Case& c : {Case{C::Mobile, true}, Case{C::Keyboard, false}, Case{C::Custom, false},
                          Case{C::Mobile, true}, Case{C::Custom, true}, Case{C::PS4, false}, Case{C::XBox360One, false},
                          Case{C::LogitechSteeringWheel, false}}) {
        settings->controllerType = c.type;
        // The type is written directly to the settings, so the change signal is sent by hand to
        // make the display look at it again.
        Tavik_SceneManager::OnControllerChanged().Emit();
        EXPECT_EQ(dropdown->GetInteractable(), c.interactable) << static_cast<int>(c.type);
    }
}

TEST(DashboardDisplayTest, ADisplayWithoutInputsDisablesItself) {
    DashboardFixture f;
    // No frame is run: the display has already switched itself off when AddComponent returns.
    Display* lone = ob::GameObject::Create("Lone HUD")->AddComponent<Display>();
    EXPECT_FALSE(lone->IsEnabled());
}

TEST(DashboardDisplayTest, OptionalGaugesShowForTheCarsFeaturesAndTheirNeedlesSweep270Degrees) {
    DisplayFixture f;
    // NOS is the one feature left off, so its gauge must hide while the other three show.
    f.car->useTurbo = true;
    f.car->useNOS = false;
    f.car->useEngineHeat = true;
    f.car->useFuelConsumption = true;
    f.car->turboBoost = 15.0f;
    f.car->engineHeat = 55.0f;
    f.car->fuelTankCapacity = 60.0f;
    f.car->fuelTank = 30.0f;
    f.Show();
    EXPECT_TRUE(f.inputs->turboGauge->ActiveSelf());
    EXPECT_FALSE(f.inputs->NOSGauge->ActiveSelf());
    EXPECT_TRUE(f.inputs->heatGauge->ActiveSelf());
    EXPECT_TRUE(f.inputs->fuelGauge->ActiveSelf());
    // Each reading is set to the middle of its sweep, half of 270 degrees. For fuel, 30 of 60
    // gives 0.5 * 270 = 135.
    EXPECT_FLOAT_EQ(f.inputs->BoostNeedleRotation, 135.0f);
    EXPECT_FLOAT_EQ(f.inputs->heatNeedleRotation, 135.0f);
    EXPECT_FLOAT_EQ(f.inputs->fuelNeedleRotation, 135.0f);
    // Fuel is still 30 here, so dividing by the capacity would not give a usable angle; the needle
    // has to go to 0 instead.
    f.car->fuelTankCapacity = 0.0f;
    f.Show();
    EXPECT_EQ(f.inputs->fuelNeedleRotation, 0.0f) << "a tank of no size reads empty, not NaN";

    // A car driven by other code leaves the gauges as they were; a replay drives them again.
    f.car->externalController = true;
    f.car->engineRPM = 5000.0f;
    f.Show();
    EXPECT_NE(f.inputs->RPM, 5000.0f);
    // externalController stays true, so it is the replay depth alone that lets the revs through to
    // the gauges.
    f.car->ReplayDepth = 1;
    f.Show();
    EXPECT_EQ(f.inputs->RPM, 5000.0f);
    f.car->ReplayDepth = 0;
    f.car->externalController = false;
}

TEST(DashboardDisplayTest, CockpitDialsTurnFromTheirRestAndTheInteriorLightFollowsTheLowBeam) {
    DashboardFixture f;
    // The panel hangs under the car, and the component is expected to find that car as its
    // controller once active.
    ob::GameObject* cockpit = ob::GameObject::Create("Instrument Panel", f.car->GetTransform());
    ob::GameObject* needle = ob::GameObject::Create("Rev Needle", cockpit->GetTransform());
    // The needle rests at a tilt, so a dial that overwrote the rest rotation instead of turning
    // from it would fail the comparison below.
    needle->GetTransform()->SetLocalRotation(ob::Quat::Euler(30.0f, 0.0f, 0.0f));
    ob::GameObject* speedNeedle = ob::GameObject::Create("Speed Needle", cockpit->GetTransform());
    ob::Light* light = ob::GameObject::Create("Interior Light", cockpit->GetTransform())->AddComponent<ob::Light>();
    // Set before the panel is activated, because the lamps take their render mode at that moment.
    Tavik_Settings::Instance()->useLightsAsVertexLights = true;
    // The panel stays inactive while its dials and lamps are filled in, so the component starts
    // with them in place.
    cockpit->SetActive(false);
    auto* objects = cockpit->AddComponent<Tavik_DashboardObjects>();
    objects->rPMDial.dial = needle;
    objects->speedDial.dial = speedNeedle;
    objects->speedDial.rotateAround = Tavik_DashboardObjects::RotateAround::Y;
    Tavik_DashboardObjects::InteriorLight lamp;
    lamp.light = light;
    lamp.intensity = 0.7f;
    objects->interiorLights.push_back(lamp);
    // Default degrees per unit for each dial. The expected angles below rely on 0.05 for revs and
    // 1 for speed.
    EXPECT_FLOAT_EQ(objects->rPMDial.multiplier, 0.05f);
    EXPECT_FLOAT_EQ(objects->speedDial.multiplier, 1.0f);
    EXPECT_FLOAT_EQ(objects->fuelDial.multiplier, 0.1f);
    EXPECT_FLOAT_EQ(objects->heatDial.multiplier, 0.1f);
    cockpit->SetActive(true);
    EXPECT_EQ(objects->carController.Get(), f.car);
    EXPECT_EQ(objects->interiorLights[0].renderMode, ob::LightRenderMode::ForceVertex);
    EXPECT_EQ(light->renderMode, ob::LightRenderMode::ForceVertex) << "the lamp itself takes the mode";

    f.car->engineRPM = 3000.0f;
    f.car->speed = 40.0f;
    f.car->lowBeamHeadLightsOn = true;
    objects->Update();
    // The turn is 3000 * 0.05 = 150 degrees, negative for clockwise. It is multiplied on the right
    // of the rest rotation, so the needle turns about its own tilted axis.
    const ob::Quaternion expected =
        ob::Quat::Euler(30.0f, 0.0f, 0.0f) * ob::Quat::AngleAxis(-150.0f, ob::Vec3::Forward());
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1.
    EXPECT_NEAR(std::abs(ob::Quat::Dot(needle->GetTransform()->GetLocalRotation(), expected)), 1.0f, 1e-5f);
    // This dial turns about Y and rests unrotated, so 40 * 1 gives a plain turn of -40 degrees
    // about up.
    EXPECT_NEAR(std::abs(ob::Quat::Dot(speedNeedle->GetTransform()->GetLocalRotation(),
                                       ob::Quat::AngleAxis(-40.0f, ob::Vec3::Up()))),
                1.0f, 1e-5f);
    // The lamp gets its configured intensity while the low beam is on and 0 once it is off.
    EXPECT_FLOAT_EQ(light->intensity, 0.7f);
    f.car->lowBeamHeadLightsOn = false;
    objects->Update();
    EXPECT_FLOAT_EQ(light->intensity, 0.0f);
}

TEST(DashboardDisplayTest, TheHudColourFollowsItsSlidersAndTintsTheListedImages) {
    DashboardFixture f;
    // The image's own alpha of 0.6 differs from the HUD colour's 1, so the final comparison shows
    // which of them is kept.
    ob::Image* face = ob::DefaultControls::CreateImage(f.canvas->GetTransform(), "Face", {1, 1, 1, 0.6f});
    ob::GameObject* panel = ob::GameObject::Create("Colours", f.canvas->GetTransform());
    // Inactive until the images, sliders and colour are set, so that the component starts from the
    // complete setup.
    panel->SetActive(false);
    auto* colours = panel->AddComponent<Tavik_DashboardColors>();
    colours->images.emplace_back(face);
    colours->red = ob::DefaultControls::CreateSlider(panel->GetTransform(), "R");
    colours->green = ob::DefaultControls::CreateSlider(panel->GetTransform(), "G");
    colours->blue = ob::DefaultControls::CreateSlider(panel->GetTransform(), "B");
    colours->hudColor = {0.2f, 0.4f, 0.6f, 1.0f};
    panel->SetActive(true);
    f.Frames(1);
    EXPECT_FLOAT_EQ(colours->green->GetValue(), 0.4f) << "the sliders start at the colour";
    // Only red moves; green and blue must keep the 0.4 and 0.6 that the sliders took from the
    // colour at the start.
    colours->red->SetValue(1.0f);
    f.Frames(1);
    // The tint replaces red, green and blue but leaves the image's alpha at 0.6.
    EXPECT_EQ(face->GetColor(), (ob::Color{1.0f, 0.4f, 0.6f, 0.6f}));

    ob::GameObject* empty = ob::GameObject::Create("No images", f.canvas->GetTransform());
    // With an empty image list there is nothing to tint, and the component switches itself off.
    auto* none = empty->AddComponent<Tavik_DashboardColors>();
    f.Frames(1);
    EXPECT_FALSE(none->IsEnabled());
}

} // namespace
