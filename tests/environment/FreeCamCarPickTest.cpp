#include "environment/FreeCamManager.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/BoxCollider.h"
#include "platform/render/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"
#include "vehicle/input/Tavik_MobileUIDrag.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr float Frame = 1.0f / 60.0f;

// A camera at the origin looking down +Z, a free camera whose pick ray starts there, and the roots
// the occupant panel's tap handler receives.
struct PickScene {
    ob::Engine engine;
    ob::Camera* camera = nullptr;
    FreeCamManager* free = nullptr;
    std::vector<ob::GameObject*> picked;

    PickScene() {
        camera = ob::GameObject::Create("Camera")->AddComponent<ob::Camera>();
        free = ob::GameObject::Create("Scene Manager")->AddComponent<FreeCamManager>();
        free->hitCamera = camera;
        ob::Input::SetScreenSize({800.0f, 600.0f});
        FreeCamManagerBase::CarRagdollTap = [this](ob::GameObject& root) {
            picked.push_back(&root);
            return true;
        };
    }
    ~PickScene() { FreeCamManagerBase::CarRagdollTap = nullptr; }
    PickScene(const PickScene&) = delete;
    PickScene& operator=(const PickScene&) = delete;

    // A car-like root with its body collider on a child, `distance` ahead of the camera.
    ob::GameObject* Car(float distance, int layer = 0) {
        ob::GameObject* root = ob::GameObject::Create("Car");
        root->GetTransform()->SetPosition({0.0f, 0.0f, distance});
        ob::GameObject* body = ob::GameObject::Create("Body", root->GetTransform());
        body->SetLayer(layer);
        body->AddComponent<ob::BoxCollider>()->SetSize({2.0f, 1.5f, 4.0f});
        return root;
    }
    ob::Vector2 ScreenOf(const ob::GameObject* target) const {
        return ob::Vector2(camera->WorldToScreenPoint(target->GetTransform()->GetPosition()));
    }
    // The touch controls' canvas with the vehicle camera's drag area over the whole screen, and car
    // picking switched on.
    ob::Canvas* DragAreaCanvas() {
        ob::UISystem::Get();
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Touch Controls Canvas", {800.0f, 600.0f});
        ob::Image* area = ob::DefaultControls::CreateImage(canvas->GetTransform(), "CameraDragArea");
        area->GetRectTransform()->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
        area->GetRectTransform()->SetSizeDelta({0.0f, 0.0f});
        area->GetGameObject()->AddComponent<Tavik_MobileUIDrag>();
        free->CarRagdollSelect = true;
        return canvas;
    }
};

TEST(FreeCamCarPickTest, PickRayReachesSixtyMetresPastIgnoredLayers) {
    struct Case {
        const char* name;
        float distance;
        int layer;
        bool ignoreLayer;
        bool picked;
    };
    const Case cases[] = {{"near", 10.0f, 0, false, true},
                          {"within the ray", 55.0f, 0, false, true},
                          {"beyond it", 70.0f, 0, false, false},
                          {"on an ignored layer", 10.0f, 9, true, false},
                          {"on another layer", 10.0f, 9, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PickScene scene;
        ob::GameObject* car = scene.Car(c.distance, c.layer);
        if (c.ignoreLayer) {
            scene.free->ignoreMask = ob::LayerMask::Of(c.layer);
        }
        EXPECT_EQ(scene.free->SelectCarAt(scene.ScreenOf(car)), c.picked);
        ASSERT_EQ(scene.picked.size(), c.picked ? 1u : 0u);
        if (c.picked) {
            EXPECT_EQ(scene.picked[0], car) << "the hit collider's root goes to the panel";
        }
    }
}

TEST(FreeCamCarPickTest, ClickPicksOnlyWhileThePanelIsOpenAndNotAfterADrag) {
    PickScene scene;
    ob::GameObject* car = scene.Car(10.0f);
    const ob::Vector2 at = scene.ScreenOf(car);
    auto click = [&](const ob::Vector2& down, const ob::Vector2& up) {
        ob::Input::InjectMouseButton(0, true, down);
        scene.engine.Tick(Frame);
        ob::Input::InjectMouseButton(0, false, up);
        scene.engine.Tick(Frame);
    };
    click(at, at);
    EXPECT_TRUE(scene.picked.empty()) << "the occupant panel is closed";
    scene.free->CarRagdollSelect = true;
    click(at, at);
    ASSERT_EQ(scene.picked.size(), 1u);
    EXPECT_EQ(scene.picked[0], car);
    click(at + ob::Vector2(80.0f, 0.0f), at);
    EXPECT_EQ(scene.picked.size(), 1u) << "a drag moves the camera, it picks nothing";

    // A panel over the car takes the click itself.
    ob::UISystem::Get();
    ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Panel Canvas", {800.0f, 600.0f});
    ob::Image* panel = ob::DefaultControls::CreateImage(canvas->GetTransform(), "Panel");
    panel->GetRectTransform()->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    panel->GetRectTransform()->SetSizeDelta({0.0f, 0.0f});
    scene.engine.Tick(Frame);
    click(at, at);
    EXPECT_EQ(scene.picked.size(), 1u) << "a press on the interface is not a tap on the world";
}

// The vehicle camera's drag area lies over the whole screen behind the controls and stands for the
// world: a click through it picks the car, a drag across it turns the camera and picks nothing,
// and a control drawn over it still keeps its own presses.
TEST(FreeCamCarPickTest, ClickThroughTheCameraDragAreaPicksTheCar) {
    PickScene scene;
    ob::GameObject* car = scene.Car(10.0f);
    const ob::Vector2 at = scene.ScreenOf(car);
    ob::Canvas* canvas = scene.DragAreaCanvas();
    auto click = [&](const ob::Vector2& down, const ob::Vector2& up) {
        ob::Input::InjectMouseButton(0, true, down);
        scene.engine.Tick(Frame);
        ob::Input::InjectMouseButton(0, false, up);
        scene.engine.Tick(Frame);
    };
    scene.engine.Tick(Frame);
    click(at, at);
    ASSERT_EQ(scene.picked.size(), 1u) << "the drag area is no panel";
    EXPECT_EQ(scene.picked[0], car);
    click(at + ob::Vector2(80.0f, 0.0f), at);
    EXPECT_EQ(scene.picked.size(), 1u) << "a drag turns the camera";

    ob::Image* button = ob::DefaultControls::CreateImage(canvas->GetTransform(), "Button");
    button->GetRectTransform()->SetSizeDelta({200.0f, 200.0f});
    button->GetRectTransform()->SetAnchoredPosition(at - ob::Vector2(400.0f, 300.0f));
    scene.engine.Tick(Frame);
    click(at, at);
    EXPECT_EQ(scene.picked.size(), 1u) << "a control over the drag area keeps its press";
}

} // namespace

// The same for a finger: a tap on the car picks it, also through the camera's drag area, and a
// tap on a panel over the car is the panel's alone (its seat buttons must not hand the car's pick
// back as they are lifted).
TEST(FreeCamCarPickTest, FingerTapPicksTheCarButNotThroughAPanel) {
    PickScene scene;
    ob::GameObject* car = scene.Car(10.0f);
    const ob::Vector2 at = scene.ScreenOf(car);
    ob::Canvas* canvas = scene.DragAreaCanvas();
    int64_t finger = 0;
    auto tap = [&](const ob::Vector2& where) {
        ++finger;
        ob::Input::InjectTouch(finger, ob::TouchPhase::Began, where);
        scene.engine.Tick(Frame);
        ob::Input::InjectTouch(finger, ob::TouchPhase::Ended, where);
        scene.engine.Tick(Frame);
        scene.engine.Tick(Frame);
    };
    scene.engine.Tick(Frame);
    tap(at);
    ASSERT_EQ(scene.picked.size(), 1u) << "a tap on the car picks it";
    EXPECT_EQ(scene.picked[0], car);

    ob::Image* panel = ob::DefaultControls::CreateImage(canvas->GetTransform(), "Panel");
    panel->GetRectTransform()->SetSizeDelta({200.0f, 200.0f});
    panel->GetRectTransform()->SetAnchoredPosition(at - ob::Vector2(400.0f, 300.0f));
    scene.engine.Tick(Frame);
    tap(at);
    EXPECT_EQ(scene.picked.size(), 1u) << "a tap on the panel is not a tap on the world";
}
