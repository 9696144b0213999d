/*
 * Loads the whole built-in map with no render module and checks the dashboard HUD in the live
 * scene: which references are wired, what the labels read, which language the texts are in and
 * whether the painted ticks agree with the needles. Each test builds its own HudMap, which resets
 * the global game state, registers the content, loads the scene and runs it for a second. Display,
 * inputs and car are then reached through lookups in that scene. Settings, preferences and the
 * scene manager are global, so one HudMap has to be gone before the next is built.
 */
#include "content/OblimarHud.h"
#include "content/ContentSetup.h"
#include "content/OblimarMap.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/GameplayVehicleServices.h"
#include "core/PhysicsTimePolicy.h"
#include "core/UnscaledTimeAnimationController.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/physics/Physics.h"
#include "platform/render/Texture2D.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/Scrollbar.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/dashboard/Tavik_DashboardColors.h"
#include "vehicle/dashboard/Tavik_DashboardInputs.h"
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"
#include "vehicle/dashboard/Tavik_UIDashboardDisplay.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/input/Tavik_MobileButtons.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

constexpr double Frame = 1.0 / 60.0;
using Type = Tavik_UIDashboardButton::ButtonType;

// The built-in map in the given language, loaded and run for a second.
struct HudMap {
    ob::Engine engine;
    Tavik_UIDashboardDisplay* display = nullptr;
    Tavik_DashboardInputs* inputs = nullptr;

    // The order matters: the session and preferences are reset first, the language is set before
    // the load so that the HUD is built with it, and the car templates and components are
    // registered before the scene that uses them.
    explicit HudMap(const char* language = "RU") {
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        ob::Prefs::Reset();
        GameState::Settings().Language = language;
        ob::Physics::World();
        CarTemplates::RegisterBuiltIn();
        Tavik_DemoVehicles::RegisterResource();
        RegisterDamageComponents();
        Content::Register(engine);
        engine.Scenes().LoadScene(OblimarMap::SceneName);
        Run(1.0);
        // Looked up only once the scene has run; a failed lookup leaves null, so a test asserts
        // the pointers before it relies on them.
        display = ob::FindObjectOfType<Tavik_UIDashboardDisplay>();
        inputs = ob::FindObjectOfType<Tavik_DashboardInputs>();
    }
    // The body runs before the members are destroyed, so the engine still exists while these
    // globals are cleared. Without the reset, the throttle scripted by one test would carry over
    // into the next map.
    ~HudMap() {
        Tavik_InputManager::Reset();
        GameplayVehicleServices::Install(nullptr);
        ob::Prefs::Reset();
    }
    void Run(double seconds) {
        // Rounding keeps a quotient such as 59.999 from losing a tick: 1.0 s gives 60 ticks and
        // 4.0 s gives 240.
        for (int i = 0; i < std::lround(seconds / Frame); ++i) {
            engine.Tick(Frame);
        }
    }
    // Inactive texts are included, so panels that are closed at the start are covered too. The set
    // folds repeated labels into one, which is why the language test can expect a count of exactly
    // 1.
    std::set<std::string> Texts() const {
        std::set<std::string> texts;
        for (ob::Text* text : ob::FindObjectsOfType<ob::Text>(true)) {
            texts.insert(text->GetText());
        }
        return texts;
    }
    std::vector<Tavik_UIDashboardButton*> Buttons() const {
        return ob::FindObjectsOfType<Tavik_UIDashboardButton>(true);
    }
    // Returns the first match, active or not, and null when no button has the type.
    Tavik_UIDashboardButton* ButtonOf(Type type) const {
        for (Tavik_UIDashboardButton* b : Buttons()) {
            if (b->buttonType() == type) {
                return b;
            }
        }
        return nullptr;
    }
};

TEST(OblimarHudTest, TheHudCarriesEveryPanelLabelLampNeedleAndButtonWired) {
    HudMap map;
    ASSERT_NE(map.display, nullptr);
    ASSERT_NE(map.inputs, nullptr);
    Tavik_UIDashboardDisplay& d = *map.display;
    EXPECT_TRUE(d.IsEnabled());
    EXPECT_EQ(Tavik_SceneManager::Instance()->activePlayerCanvas.Get(), &d);
    for (const ob::Ref<ob::GameObject>* panel :
         {&d.topButtons, &d.controllerButtons, &d.gauges, &d.customizationMenu}) {
        EXPECT_TRUE(*panel);
    }
    EXPECT_NE(d.controllerButtons->GetComponentInChildren<Tavik_MobileButtons>(true), nullptr)
        << "the touch pedals are the controller panel";
    for (const ob::Ref<ob::Text>* label : {&d.RPMLabel, &d.KMHLabel, &d.GearLabel, &d.recordingLabel}) {
        EXPECT_TRUE(*label);
    }
    for (const ob::Ref<ob::Image>* lamp : {&d.ABS, &d.ESP, &d.Park, &d.Headlights, &d.leftIndicator, &d.rightIndicator,
                                           &d.heatIndicator, &d.fuelIndicator, &d.rpmIndicator}) {
        EXPECT_TRUE(*lamp);
    }
    EXPECT_TRUE(d.mobileControllers);
    Tavik_DashboardInputs& in = *map.inputs;
    for (const ob::Ref<ob::GameObject>* needle :
         {&in.RPMNeedle, &in.KMHNeedle, &in.turboNeedle, &in.NoSNeedle, &in.heatNeedle, &in.fuelNeedle, &in.turboGauge,
          &in.NOSGauge, &in.heatGauge, &in.fuelGauge}) {
        EXPECT_TRUE(*needle);
    }
    // The gauge is wired, as checked above, yet switched off: a valid reference says nothing about
    // visibility.
    EXPECT_FALSE(in.turboGauge->ActiveSelf()) << "the first catalogue car has no turbo";

    // A set of types, so several buttons of one type count once and the size is the number of
    // different types in the HUD.
    std::set<int> types;
    for (Tavik_UIDashboardButton* b : map.Buttons()) {
        types.insert(static_cast<int>(b->buttonType()));
        EXPECT_TRUE(b->ScreenStatus) << "every button can show a message";
        EXPECT_TRUE(b->ScreenStatusText);
    }
    EXPECT_EQ(types.size(), 23u) << "every kind of button";
    Tavik_UIDashboardButton* screenshot = map.ButtonOf(Type::TakeScreen);
    ASSERT_NE(screenshot, nullptr);
    // HudMap cleared the preferences, so nothing is stored under that key here.
    EXPECT_FALSE(screenshot->GetGameObject()->ActiveSelf()) << "hidden while \"ScreenButton\" is not 1";
    EXPECT_EQ(screenshot->canvasToDisable.size(), 3u);
    EXPECT_TRUE(screenshot->watermark);
    EXPECT_FALSE(screenshot->watermark->ActiveSelf());
    Tavik_UIDashboardButton* gear = map.ButtonOf(Type::Gear);
    ASSERT_NE(gear, nullptr);
    EXPECT_NE(gear->gearSlider.Get(), nullptr);
    EXPECT_NE(ob::FindObjectOfType<UnscaledTimeAnimationController>(), nullptr);
    ob::AnimationState* clip = screenshot->ScreenStatus->GetState(Tavik_UIDashboardButton::StatusClip);
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->Length(), OblimarHud::StatusClipLength);
    // ActiveInHierarchy also takes in the parents, so a button hidden through its panel passes
    // even if its own flag is on.
    for (Type set : {Type::PoliceAudio, Type::PoliceFlares, Type::DoorOpenBus}) {
        EXPECT_FALSE(map.ButtonOf(set)->GetGameObject()->ActiveInHierarchy()) << "the in-game menu shows these sets";
    }
    auto* colours = d.customizationMenu->GetComponentInChildren<Tavik_DashboardColors>(true);
    ASSERT_NE(colours, nullptr);
    EXPECT_TRUE(colours->red && colours->green && colours->blue);
    EXPECT_FALSE(colours->images.empty());
}

TEST(OblimarHudTest, TheLabelsReadTheCarWhileItDrives) {
    HudMap map;
    Tavik_CarControllerV3* car = Tavik_SceneManager::Instance()->activePlayerVehicle.Get();
    ASSERT_NE(car, nullptr);
    // Full throttle for 240 ticks; the speed check below makes sure that the labels are compared
    // on a moving car and not on zeros.
    Tavik_Inputs gas;
    gas.throttleInput = 1.0f;
    Tavik_InputManager::ScriptInputs(gas);
    map.Run(4.0);
    EXPECT_GT(car->speed, 20.0f);
    // The label has to hold the value of the last tick, rounded to the nearest whole number: 57.6
    // reads \"58\".
    EXPECT_EQ(map.display->KMHLabel->GetText(), std::to_string(std::lround(car->speed)));
    EXPECT_EQ(map.display->RPMLabel->GetText(), std::to_string(std::lround(car->engineRPM)));
    const std::string gear = map.display->GearLabel->GetText();
    // currentGear counts from 0, so gear 0 reads \"1\"; \"N\" is accepted because the run may end
    // in the middle of a shift.
    EXPECT_TRUE(gear == "N" || gear == std::to_string(car->currentGear + 1)) << gear;
}

TEST(OblimarHudTest, TextsAreRussianOrEnglishByTheLanguage) {
    {
        // The braces destroy the Russian map before the English one resets the same globals.
        HudMap map("RU");
        const std::set<std::string> texts = map.Texts();
        for (const char* text : {"Мотор", "Фары", "км/ч", "Цвет приборов", "Камера"}) {
            EXPECT_EQ(texts.count(text), 1u) << text;
        }
        EXPECT_EQ(texts.count("Engine"), 0u);
    }
    {
        HudMap map("EN");
        const std::set<std::string> texts = map.Texts();
        for (const char* text : {"Engine", "Lights", "km/h", "HUD colour", "Camera"}) {
            EXPECT_EQ(texts.count(text), 1u) << text;
        }
        EXPECT_EQ(texts.count("Мотор"), 0u);
    }
}

// The brightness of `face` at `radius` (share of its half width) in direction `direction` (y up).
float Brightness(const ob::Texture2D& face, ob::Vector2 direction, float radius) {
    // The face is taken as square, with its centre at half the width. Rows count downwards, hence
    // the minus for y: on a 512 pixel face, direction (0, 1) at radius 0.5 reads pixel (256, 128),
    // above the centre.
    const float half = static_cast<float>(face.Width()) * 0.5f;
    const int x = static_cast<int>(std::floor(half + direction.x * radius * half));
    const int y = static_cast<int>(std::floor(half - direction.y * radius * half));
    const ob::Color c = face.GetPixel(x, y);
    return (c.r + c.g + c.b) / 3.0f;
}

TEST(OblimarHudTest, TheDialFacesTicksLieWhereTheNeedlesPoint) {
    HudMap map;
    // The face image sits two levels above the needle object.
    ob::Image* face =
        map.inputs->KMHNeedle->GetTransform()->GetParent()->GetParent()->GetGameObject()->GetComponent<ob::Image>();
    ASSERT_NE(face, nullptr);
    const ob::Texture2D& speedFace = *face->GetSprite()->texture;
    // Sampling halfway between a tick's inner and outer ends keeps the probe clear of its edges.
    const float major = (OblimarHud::MajorTickInner + OblimarHud::TickOuter) * 0.5f;
    const float minor = (OblimarHud::MinorTickInner + OblimarHud::TickOuter) * 0.5f;
    Tavik_CarControllerV3* car = Tavik_SceneManager::Instance()->activePlayerVehicle.Get();
    ASSERT_NE(car, nullptr);
    for (float kmh : {0.0f, 40.0f, 100.0f, 180.0f, 260.0f}) {
        // The needle on the map, turned by the gauges, points at the face's tick for the speed.
        car->speed = kmh;
        // Update is called directly instead of ticking the engine, since a tick would also run the
        // car and could change the speed just set.
        map.inputs->Update();
        const ob::Vector3 up = map.inputs->KMHNeedle->GetTransform()->GetRotation() * ob::Vec3::Up();
        const ob::Vector2 pointing = glm::normalize(ob::Vector2(up.x, up.y));
        const ob::Vector2 expected = OblimarHud::NeedleDirection(kmh);
        // The dot product of two unit vectors is the cosine of the angle between them, so this
        // allows half a degree of error.
        EXPECT_GT(glm::dot(pointing, expected), std::cos(glm::radians(0.5f))) << kmh;
        EXPECT_GT(Brightness(speedFace, pointing, major), 0.6f) << "a number's tick at " << kmh;
        EXPECT_LT(Brightness(speedFace, OblimarHud::NeedleDirection(kmh + 5.0f), major), 0.3f) << "between ticks";
        // 260 is the end of the scale, so no half step follows it.
        if (kmh < 260.0f) {
            EXPECT_GT(Brightness(speedFace, OblimarHud::NeedleDirection(kmh + 10.0f), minor), 0.6f) << "half step";
        }
    }
    EXPECT_LT(Brightness(speedFace, OblimarHud::NeedleDirection(300.0f), major), 0.3f) << "no tick past the sweep";

    // The rev face: a tick every 1000 rpm, 20° apart.
    ob::Image* revFace =
        map.inputs->RPMNeedle->GetTransform()->GetParent()->GetParent()->GetGameObject()->GetComponent<ob::Image>();
    const ob::Texture2D& revs = *revFace->GetSprite()->texture;
    // Dividing by 50 maps revs onto the speed dial's scale: 1000 rpm points where 20 km/h does,
    // and 13000 rpm lands on 260, the end of the sweep.
    for (float rpm : {1000.0f, 6000.0f, 13000.0f}) {
        car->engineRPM = rpm;
        map.inputs->Update();
        const ob::Vector3 up = map.inputs->RPMNeedle->GetTransform()->GetRotation() * ob::Vec3::Up();
        const ob::Vector2 pointing = glm::normalize(ob::Vector2(up.x, up.y));
        EXPECT_GT(glm::dot(pointing, OblimarHud::NeedleDirection(rpm / 50.0f)), std::cos(glm::radians(0.5f))) << rpm;
        EXPECT_GT(Brightness(revs, pointing, major), 0.6f) << rpm;
    }
}

} // namespace
