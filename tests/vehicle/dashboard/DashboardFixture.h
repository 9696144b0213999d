/*
 * Sets up the scene shared by the dashboard tests: a player car, a HUD canvas, a status box with
 * its animation clip and, on request, buttons wired to that box. The constructor builds the HUD
 * before it spawns the car, then runs two frames so that tests begin with a started scene.
 * FakeGallery stands in for the device's gallery and stores requests and saves until a test
 * answers them. RealSeconds advances the engine by real time, which status messages follow even
 * when the time scale is 0.
 */
#pragma once

#include "vehicle/RegistryFixture.h"

#include "core/UnscaledTimeAnimationController.h"
#include "core/invisibleButton.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/Time.h"
#include "platform/input/DevicePlatform.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik.h"
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A gallery whose permission, answers and saves a test controls.
struct FakeGallery final : ob::DevicePlatform {
    bool permission = true;
    // Requests are kept and not answered at once, so a test can look at the HUD in between, or
    // answer after the button is gone.
    std::vector<std::function<void(bool)>> permissionRequests;
    struct Save {
        std::vector<uint8_t> png;
        std::string album, fileName;
        std::function<void(const GallerySaveResult&)> answer;
    };
    std::vector<Save> saves;

    bool HasGalleryWritePermission() override { return permission; }
    void RequestGalleryWritePermission(std::function<void(bool granted)> answer) override {
        permissionRequests.push_back(std::move(answer));
    }
    void SaveImageToGallery(std::vector<uint8_t> png, std::string album, std::string fileName,
                            std::function<void(const GallerySaveResult&)> answer) override {
        saves.push_back({std::move(png), std::move(album), std::move(fileName), std::move(answer)});
    }
    // Passes a chosen outcome to one stored save. An index without a save makes at() throw.
    void AnswerSave(size_t index, bool saved) {
        GallerySaveResult result;
        result.saved = saved;
        result.error = saved ? "" : "disk full";
        saves.at(index).answer(result);
    }
};

// A player Sedan, a HUD canvas to put buttons on, and a status box whose clip fades it in, holds it
// from 0.2 s to 1 s and fades it out by 1.4 s, played by the scene's real-time animation controller.
struct DashboardFixture : RegistryFixture {
    static constexpr float StatusClipLength = 1.4f;

    Tavik_CarControllerV3* car = nullptr;
    ob::Canvas* canvas = nullptr;
    ob::CanvasGroup* statusGroup = nullptr;
    ob::Animation* status = nullptr;
    ob::Text* statusText = nullptr;

    DashboardFixture() {
        ob::GameObject::Create("UnscaledTimeAnimationController")->AddComponent<UnscaledTimeAnimationController>();
        canvas = ob::DefaultControls::CreateCanvas("HUD");
        ob::Image* box = ob::DefaultControls::CreateImage(canvas->GetTransform(), "ScreenStatus");
        statusGroup = box->GetGameObject()->AddComponent<ob::CanvasGroup>();
        statusGroup->alpha = 0.0f;
        statusText = ob::DefaultControls::CreateText(box->GetTransform(), "");
        // The clip takes its name from the button class, since that is the name a message is
        // played by.
        auto clip = std::make_shared<ob::AnimationClip>(Tavik_UIDashboardButton::StatusClip);
        // The curve writes the alpha of the CanvasGroup on the object it plays on, so the group
        // and the Animation have to sit on the same box.
        clip->SetCurve(
            "", ob::AnimationCurve({{0.0f, 0.0f}, {0.2f, 1.0f}, {1.0f, 1.0f}, {StatusClipLength, 0.0f}}),
            [](ob::GameObject& target, float value) { target.GetComponent<ob::CanvasGroup>()->alpha = value; });
        status = box->GetGameObject()->AddComponent<ob::Animation>();
        // The clip should run only when a message asks for it; the box starts at alpha 0.
        status->playAutomatically = false;
        status->AddClip(clip);
        car = Tavik::SpawnTavik(Template(), ob::Vector3(0.0f, 0.7f, 0.0f), ob::Quat::Identity(), true, true, true);
        Frames(2);
    }
    // The time scale and the installed platform are global, so both are put back for the next
    // test. Removing the platform also ends the life of a FakeGallery a test installed.
    ~DashboardFixture() {
        ob::Time::SetTimeScale(1.0f);
        ob::DevicePlatform::Install(nullptr);
    }

    // The type is set after the component is added but before a frame runs, so the button starts
    // as the kind asked for. All buttons share the one status box.
    Tavik_UIDashboardButton* Button(Tavik_UIDashboardButton::ButtonType type) {
        ob::Image* image = ob::DefaultControls::CreateImage(canvas->GetTransform(), "Button");
        auto* button = image->GetGameObject()->AddComponent<Tavik_UIDashboardButton>();
        button->SetButtonType(type);
        button->ScreenStatus = status;
        button->ScreenStatusText = statusText;
        return button;
    }
    static ob::Color ColourOf(const Tavik_UIDashboardButton* button) {
        return button->GetGameObject()->GetComponent<ob::Image>()->GetColor();
    }
    // Real-time frames; the time scale does not change them.
    void RealSeconds(float seconds, float step = 0.05f) {
        // The small margin keeps rounding in t from adding a tick: 0.6 s in steps of 0.05 s is 12
        // ticks, not 13.
        for (float t = 0.0f; t < seconds - 1e-4f; t += step) {
            engine.Tick(step);
        }
    }
};
