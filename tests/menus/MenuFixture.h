#pragma once

#include "content/ContentSetup.h"
#include "content/OblimarMap.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/GameplayVehicleServices.h"
#include "core/PhysicsTimePolicy.h"
#include "damage/Tavik_CarDamage.h"
#include "environment/EnvironmentSetup.h"
#include "menus/MenuInGame.h"
#include "occupants/OccupantsSetup.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Core.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"
#include "vehicle/tuning/CarSettingsManager.h"

#include "support/PlayerCar.h"
#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>

#include <string>

namespace menus_test {

constexpr double Frame = 1.0 / 60.0;

// The built-in map with the game's car set, occupants and menu, loaded as Play loads it, and a
// plain "menu" scene to leave for. The pointer and keys go through the interface's event path.
struct MapWithMenu : ::testing::Test {
    MapWithMenu() {
        ResetVehicleState();
        Tavik_DemoVehicles::ResetInstance();
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        // Keyboard and mouse, as on a desktop: the touch modes capture the mouse, which then cannot
        // press the menu.
        ob::Prefs::SetInt("DRP_Controls", 4);
    }
    void SetUp() override {
        ob::Physics::World();
        Tavik_Core::fromSave = false;
        // The occupant templates first: the car templates seat them.
        RegisterDamageComponents();
        RegisterEnvironmentComponents();
        RegisterOccupantComponents();
        CarTemplates::RegisterBuiltIn();
        Tavik_DemoVehicles::RegisterResource();
        Content::Register(engine);
        engine.Scenes().RegisterScene("menu", [](ob::Scene& scene) { scene.CreateGameObject("Menu"); });
        ob::Input::SetScreenSize({1280.0f, 720.0f});
    }
    void TearDown() override {
        GameplayVehicleServices::Install(nullptr);
        ob::Physics::SetGravity({0.0f, -9.81f, 0.0f});
        Tavik_DemoVehicles::ResetInstance();
        ResetVehicleState();
    }
    // Loads the map and plays until its car stands there.
    void Load() {
        engine.Scenes().LoadScene(OblimarMap::SceneName);
        for (int i = 0; i < 60 && (PlayerCar() == nullptr || Menu() == nullptr); ++i) {
            Frames(1);
        }
        ASSERT_NE(Menu(), nullptr);
        ASSERT_NE(PlayerCar(), nullptr);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(Frame);
        }
    }
    void Seconds(double seconds) { Frames(static_cast<int>(seconds / Frame + 0.5)); }
    void Click(const ob::GameObject& widget) {
        ClickAt(widget.GetComponent<ob::RectTransform>()->WorldBounds().Center());
    }
    // Window pixels from the bottom-left.
    void ClickAt(ob::Vector2 at) {
        ob::Input::InjectMouseButton(0, true, at);
        Frames(1);
        ob::Input::InjectMouseButton(0, false, at);
        Frames(2);
    }
    void Press(ob::KeyCode key) {
        ob::Input::InjectKey(key, true);
        Frames(1);
        ob::Input::InjectKey(key, false);
        Frames(1);
    }
    static MenuInGame* Menu() { return ob::FindObjectOfType<MenuInGame>(); }
    static Tavik_CarControllerV3* PlayerCar() { return ob::test::PlayerCar(); }
    static std::string PlayerCarId() { return ob::test::PlayerCarId(); }
    // The short notice's text since the last call ("" when none).
    static std::string TakeNotice() {
        CarSettingsManager* notice = ob::FindObjectOfType<CarSettingsManager>();
        if (notice == nullptr || !notice->MessageText) {
            return {};
        }
        std::string text = notice->MessageText->GetText();
        notice->MessageText->SetText("");
        return text;
    }
    std::string ActiveScene() { return engine.Scenes().GetActiveScene()->GetName(); }

    ob::Engine engine;
};

} // namespace menus_test
