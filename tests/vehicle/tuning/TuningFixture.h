#pragma once

#include "vehicle/DriveFixture.h"

#include "core/GameState.h"
#include "menus/MenuInGame.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"
#include "vehicle/tuning/CarSettingsManager.h"
#include "vehicle/tuning/DataSettings.h"

#include <string>
#include <vector>

namespace tuning_test {

// The drive world with a gameplay controller carrying the tuning panel and its notice text; the
// catalogue is registered so that cars get their ids. Language: English.
struct Tuning : vehicle_test::Drive {
    ob::GameObject* controller = nullptr;
    CarSettingsManager* panel = nullptr;
    ob::Text* notice = nullptr;
    std::vector<float> standard;

    Tuning() {
        Tavik_DemoVehicles::ResetInstance();
        Tavik_DemoVehicles::RegisterResource();
        GameState::Vehicles().Clear();
        GameState::Settings().Language = "EN";
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Canvas", {1920.0f, 1080.0f}, 0.5f, 0);
        notice = ob::DefaultControls::CreateText(canvas->GetTransform(), "", 14, "MessageText");
        for (const auto& ground : Tavik_GroundMaterials::instance()->frictions) {
            standard.push_back(ground.forwardStiffness);
        }
        panel = MakePanel(standard);
    }

    // A panel on a fresh "GameController", woken with these standard stiffness values (a scene start).
    CarSettingsManager* MakePanel(std::vector<float> standardForward) {
        if (controller != nullptr) {
            ob::DestroyImmediate(controller);
        }
        controller = ob::GameObject::Create("GameController");
        controller->SetTag("GameController");
        controller->SetActive(false);
        auto* menu = controller->AddComponent<MenuInGame>();
        auto* manager = controller->AddComponent<CarSettingsManager>();
        manager->menuManager = menu;
        manager->MessageText = notice;
        manager->ListStandartForward = std::move(standardForward);
        controller->SetActive(true);
        panel = manager;
        return manager;
    }

    // Takes the notice shown since the last call ("" when none).
    std::string TakeNotice() {
        std::string text = notice->GetText();
        notice->SetText("");
        return text;
    }

    // Selects the behaviour preset of this name.
    static void SelectBehaviour(const std::string& name) {
        auto settings = Tavik_Settings::Instance();
        for (size_t i = 0; i < settings->behaviorTypes.size(); ++i) {
            if (settings->behaviorTypes[i].behaviorName == name) {
                settings->behaviorSelectedIndex = static_cast<int>(i);
                settings->overrideBehavior = true;
                // A waking car takes the stored choice again.
                ob::Prefs::SetInt("LastBeh", static_cast<int>(i));
            }
        }
    }

    // A player car of the template, woken (its DataSettings registered with the panel).
    Tavik_CarControllerV3* Player(const char* name) {
        Tavik_CarControllerV3* car = Car(name, world.asphaltStart);
        Run(vehicle_test::Step);
        return car;
    }

    DataSettings* Data() const { return panel->nowCarSettings.Get(); }
};

} // namespace tuning_test
