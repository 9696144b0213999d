#include "app/GameSetup.h"
#include "content/OblimarMap.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/PhysicsTimePolicy.h"
#include "core/PhysicsTransformSync.h"
#include "core/PlaceholderMenu.h"
#include "occupants/CarRagdollController.h"
#include "occupants/SeatScript.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Toggle.h"
#include "services/ServiceEndpoints.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/camera/Tavik_Camera.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace ob::app {
namespace {

constexpr double Frame = 1.0 / 60.0;
constexpr int Width = 960;
constexpr int Height = 540;

// The player at the window: every press goes into SDL's queue as the device's own would, and the
// game reads it from there.
struct Player {
    Window& window;
    Engine& engine;

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(Frame);
        }
    }
    // A left click at `at`, screen pixels with the origin at the bottom left as the game reads them:
    // the pointer moves there, presses and lets go.
    void ClickAt(const Vector2& at) {
        const int x = static_cast<int>(std::lround(at.x));
        const int y = window.Height() - static_cast<int>(std::lround(at.y));
        const Uint32 id = SDL_GetWindowID(window.Handle());
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.windowID = id;
        motion.motion.x = x;
        motion.motion.y = y;
        SDL_PushEvent(&motion);
        Frames(1);
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event button{};
            button.type = type;
            button.button.windowID = id;
            button.button.button = SDL_BUTTON_LEFT;
            button.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            button.button.clicks = 1;
            button.button.x = x;
            button.button.y = y;
            SDL_PushEvent(&button);
            Frames(1);
        }
        Frames(1);
    }
    // A click on the middle of an interface element.
    void Click(const GameObject* widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->ActiveInHierarchy()) << widget->GetName() << " is on screen";
        const auto* rect = widget->GetComponent<RectTransform>();
        ASSERT_NE(rect, nullptr);
        ClickAt(rect->WorldBounds().Center());
    }
    void Key(SDL_Keycode key, SDL_Scancode code, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(window.Handle());
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.scancode = code;
        SDL_PushEvent(&event);
    }
};

// A seated occupant's pelvis (its root) belongs in this box over its seat anchor, in the car's
// space (m): the box the occupants scenario counts a throw by.
bool InSeatVolume(const Transform& car, const Transform& anchor, const GameObject& occupant) {
    const Vector3 p = car.InverseTransformPoint(occupant.GetTransform()->GetPosition()) -
                      car.InverseTransformPoint(anchor.GetPosition());
    return std::fabs(p.x) <= 0.35f && std::fabs(p.z) <= 0.45f && p.y >= -0.2f && p.y <= 0.9f;
}

// The window rectangle (x0, y0, x1, y1 in screen pixels, origin bottom left) that the occupant's
// renderers cover as the main camera sees them now.
glm::vec4 ScreenBox(const GameObject& occupant) {
    glm::vec4 box(1e9f, 1e9f, -1e9f, -1e9f);
    for (const Renderer* renderer : occupant.GetComponentsInChildren<Renderer>()) {
        const Bounds bounds = renderer->GetBounds();
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 p((corner & 1) ? bounds.Max().x : bounds.Min().x,
                            (corner & 2) ? bounds.Max().y : bounds.Min().y,
                            (corner & 4) ? bounds.Max().z : bounds.Min().z);
            const Vector3 s = Camera::GetMain()->WorldToScreenPoint(p);
            box = {std::min(box.x, s.x), std::min(box.y, s.y), std::max(box.z, s.x), std::max(box.w, s.y)};
        }
    }
    return box;
}

// Pixels inside `box` whose colours differ between the two pictures, and the pixels in the box.
std::pair<int, int> ChangedIn(const Texture2D& a, const Texture2D& b, const glm::vec4& box) {
    int changed = 0, all = 0;
    const int x0 = std::clamp(static_cast<int>(box.x), 0, a.Width()),
              x1 = std::clamp(static_cast<int>(box.z), 0, a.Width());
    const int y0 = std::clamp(static_cast<int>(box.y), 0, a.Height()),
              y1 = std::clamp(static_cast<int>(box.w), 0, a.Height());
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Color p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 0.15f ? 1 : 0;
            ++all;
        }
    }
    return {changed, all};
}

// The whole flow in a real window, by the player's own clicks and keys: the menu's Play puts the
// Sedan on the map; the HUD's occupant button opens the panel, a click on the car selects it, a
// seat button and the spawn button seat an occupant (twice: front right and back right), the
// movable toggle makes them ragdolls, the belt toggle belts the front one and the panel's close
// button closes it; then the car is put on the straight before the crash wall and driven into it
// with the throttle held.
TEST(OccupantPanelDisplayTest, APlayerSeatsOccupantsByClicksAndSeesThemThrownInACrash) {
    std::string why;
    std::unique_ptr<Window> window = test::OpenTestWindow("Occupant panel test", Width, Height, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        ResetVehicleState();
        EngineOptions options;
        options.headless = false;
        Engine engine(options);
        InstallEngineModules(engine, window.get());
        RegisterGame(engine);
        Player player{*window, engine};

        // The game as it starts: the boot scene, the menu, and Play with the first catalogue car.
        // Its online services get no server, so the test never reaches the network.
        ServiceEndpoints::UseServerRoot(ServiceEndpoints::ClosedLoopbackRoot);
        ASSERT_TRUE(StartGame(engine));
        PlaceholderMenu* menu = nullptr;
        for (int i = 0; i < 600 && (menu = FindObjectOfType<PlaceholderMenu>()) == nullptr; ++i) {
            player.Frames(1);
        }
        ASSERT_NE(menu, nullptr) << "the menu came up";
        // Past the fade-in, whose cover takes the pointer until it clears.
        player.Frames(100);
        player.Click(menu->playButton->GetGameObject());
        for (int i = 0; i < 600 && engine.Scenes().GetActiveScene()->GetName() != OblimarMap::SceneName; ++i) {
            player.Frames(1);
        }
        ASSERT_EQ(engine.Scenes().GetActiveScene()->GetName(), OblimarMap::SceneName);
        // The car settles on its wheels and the camera catches up.
        player.Frames(180);
        Tavik_CarControllerV3* car = Tavik_SceneManager::Instance()->activePlayerVehicle.Get();
        ASSERT_NE(car, nullptr);
        EXPECT_EQ(car->GetGameObject()->GetName(), "Sedan(Clone)");
        Transform* root = car->GetTransform();
        auto* seats = car->GetGameObject()->GetComponent<VechileDataRagDoll>();
        ASSERT_NE(seats, nullptr);
        CarRagdollController* panel = CarRagdollController::Find();
        ASSERT_NE(panel, nullptr);

        auto hud = ScreenCapture::CaptureScreenshotAsTexture();
        ASSERT_NE(hud, nullptr);
        test::Keep(*hud, "occupants-hud.png");

        // The HUD's button opens the panel.
        player.Click(GameObject::Find("OccupantsButton"));
        player.Frames(30);
        ASSERT_TRUE(panel->IsOpen()) << "the HUD's button opened the panel";
        auto open = ScreenCapture::CaptureScreenshotAsTexture();
        test::Keep(*open, "occupants-open.png");

        // A click on the car selects it: the seat chooser comes up.
        player.ClickAt(Vector2(Camera::GetMain()->WorldToScreenPoint(root->TransformPoint({0.0f, 0.8f, 0.0f}))));
        ASSERT_EQ(panel->ActiveSelectCar.Get(), seats) << "the click on the car selected it";
        ASSERT_TRUE(panel->AllChoose->ActiveInHierarchy()) << "the seat chooser is shown";

        // A seat button, then the spawn button, for the front right and the back right seat.
        constexpr int Front = 1, Back = 3;
        Transform* anchors[] = {nullptr, seats->RagDollCheck.RagDollFrontRight.Get(), nullptr,
                                seats->RagDollCheck.RagDollBackRight.Get()};
        Ref<GameObject> occupants[4];
        for (int seat : {Front, Back}) {
            SCOPED_TRACE(seat);
            ASSERT_NE(anchors[seat], nullptr);
            player.Click(panel->ButtonsSeatAll.Seat(seat)->Get()->GetGameObject());
            ASSERT_EQ(panel->currentIndex, seat) << "the seat button chose its seat";
            ASSERT_TRUE(panel->btnSpawn->ActiveInHierarchy()) << "an empty seat offers the spawn button";
            player.Click(panel->btnSpawn.Get());
            occupants[seat] = seats->Slot(seat)->Get();
            ASSERT_TRUE(occupants[seat]) << "the spawn button seated an occupant";
            EXPECT_EQ(occupants[seat]->GetTransform()->GetParent(), root) << "it rides with the car";
            EXPECT_EQ(panel->ButtonsSeatAll.Seat(seat)->Get()->GetSprite(), panel->SeatBlock)
                << "its button shows the seat taken";
        }
        player.Frames(60);
        for (int seat : {Front, Back}) {
            SCOPED_TRACE(seat);
            ASSERT_TRUE(occupants[seat]) << "the occupant stays";
            EXPECT_TRUE(InSeatVolume(*root, *anchors[seat], *occupants[seat]))
                << "the occupant sits in the seat it was put in";
        }
        auto seatedPanel = ScreenCapture::CaptureScreenshotAsTexture();
        test::Keep(*seatedPanel, "occupants-seated-panel.png");

        // Movable occupants, then the panel's close button.
        ASSERT_TRUE(GameState::Scene().StaticRagdolls) << "a fresh scene seats occupants posed";
        player.Click(panel->MovableManqToggle->GetGameObject());
        EXPECT_FALSE(GameState::Scene().StaticRagdolls) << "the toggle made the occupants movable";
        EXPECT_TRUE(panel->MovableManqToggle->GetIsOn());
        for (int seat : {Front, Back}) {
            const auto* script = occupants[seat]->GetComponent<SeatScript>();
            ASSERT_NE(script, nullptr);
            EXPECT_FALSE(script->isBelt) << "a new occupant is not belted";
            EXPECT_FALSE(occupants[seat]->GetComponent<Rigidbody>()->IsKinematic()) << "it is a ragdoll now";
        }
        // The front occupant's seat again: its belt toggle fastens the belt.
        player.Click(panel->ButtonsSeatAll.Seat(Front)->Get()->GetGameObject());
        ASSERT_EQ(panel->currentIndex, Front);
        EXPECT_TRUE(panel->btnDelete->ActiveInHierarchy()) << "a taken seat offers the delete button";
        player.Frames(15); // the belt toggle follows within a refresh
        ASSERT_TRUE(panel->belt->GetGameObject()->ActiveInHierarchy()) << "a movable occupant can be belted";
        player.Click(panel->belt->GetGameObject());
        EXPECT_TRUE(occupants[Front]->GetComponent<SeatScript>()->isBelt) << "the toggle fastened the belt";
        player.Frames(15);
        EXPECT_TRUE(panel->belt->GetIsOn()) << "and shows it fastened";
        player.Click(panel->GetTransform()->Find("Close")->GetGameObject());
        player.Frames(30);
        EXPECT_FALSE(panel->IsOpen()) << "the close button closed the panel";
        player.Frames(60);
        for (int seat : {Front, Back}) {
            SCOPED_TRACE(seat);
            EXPECT_TRUE(InSeatVolume(*root, *anchors[seat], *occupants[seat])) << "a ragdoll settles in its seat";
        }

        // The two moments are seen from beside the car's right-hand side, looking in across the
        // back seat, the vehicle camera held still for the picture.
        auto* vehicleCamera = Tavik_Camera::Active();
        ASSERT_NE(vehicleCamera, nullptr);
        const Vector3 eye(2.8f, 1.6f, -0.4f), target(0.0f, 0.5f, -0.4f);
        auto shootSide = [&] {
            Transform* lens = Camera::GetMain()->GetTransform();
            const Vector3 at = lens->GetLocalPosition();
            const Quaternion turn = lens->GetLocalRotation();
            vehicleCamera->SetEnabled(false);
            auto shot = test::Shoot(engine, root->TransformPoint(eye), root->TransformPoint(target), Frame);
            lens->SetLocalPosition(at);
            lens->SetLocalRotation(turn);
            vehicleCamera->SetEnabled(true);
            return shot;
        };
        auto seated = shootSide();
        ASSERT_NE(seated, nullptr);
        const glm::vec4 backSeatBox = ScreenBox(*occupants[Back]);
        test::Keep(*seated, "occupants-seated.png");

        // Onto the straight 120 m short of the wall across it, clear of the dummies standing before
        // it, and the throttle held down until the car hits.
        PhysicsTransformSync::SetHierarchyPose(*root, {18.0f, OblimarMap::SpawnHeight, 180.0f}, Quat::Identity());
        player.Frames(60);
        bool leftOnRunUp[4] = {}, left[4] = {};
        auto watch = [&](bool* record) {
            for (int seat : {Front, Back}) {
                record[seat] =
                    record[seat] || !occupants[seat] || !InSeatVolume(*root, *anchors[seat], *occupants[seat]);
            }
        };
        float topKmh = 0.0f;
        player.Key(SDLK_w, SDL_SCANCODE_W, true);
        for (int i = 0; i < 60 * 30 && car->allDamage == 0.0f; ++i) {
            topKmh = std::max(topKmh, glm::length(car->rigid->GetVelocity()) * 3.6f);
            player.Frames(1);
            watch(leftOnRunUp);
        }
        player.Key(SDLK_w, SDL_SCANCODE_W, false);
        ASSERT_GT(car->allDamage, 0.0f) << "the car hit the wall";
        EXPECT_GT(topKmh, 50.0f) << "the throttle drove the car hard into it";
        EXPECT_FALSE(leftOnRunUp[Front] || leftOnRunUp[Back]) << "the occupants stayed seated on the run-up";
        for (int i = 0; i < 180; ++i) {
            player.Frames(1);
            watch(left);
        }
        ASSERT_TRUE(occupants[Back]);
        EXPECT_TRUE(left[Back]) << "the unbelted back occupant was thrown from its seat";
        EXPECT_FALSE(left[Front]) << "the belted front occupant stayed in its seat";
        auto thrown = shootSide();
        ASSERT_NE(thrown, nullptr);
        test::Keep(*thrown, "occupants-thrown.png");

        // Where the back occupant sat, the picture changed.
        const auto [changed, all] = ChangedIn(*seated, *thrown, backSeatBox);
        ASSERT_GT(all, 400) << "the occupant showed in the seated picture";
        EXPECT_GT(changed, all / 4) << "the seat it left looks different";
        // And what the player sees of it through the vehicle camera.
        player.Frames(30);
        auto crash = ScreenCapture::CaptureScreenshotAsTexture();
        test::Keep(*crash, "occupants-crash.png");

        // After the crash the panel clears the car: the thrown occupant by its seat's delete button,
        // the belted one with everyone else by the delete-all button.
        player.Click(GameObject::Find("OccupantsButton"));
        player.Frames(30);
        ASSERT_TRUE(panel->IsOpen());
        player.ClickAt(Vector2(Camera::GetMain()->WorldToScreenPoint(root->TransformPoint({0.0f, 0.8f, -1.0f}))));
        ASSERT_EQ(panel->ActiveSelectCar.Get(), seats) << "the crashed car is picked too";
        player.Click(panel->ButtonsSeatAll.Seat(Back)->Get()->GetGameObject());
        player.Click(panel->btnDelete.Get());
        player.Frames(2);
        EXPECT_FALSE(occupants[Back]) << "the delete button removed the thrown occupant";
        EXPECT_EQ(seats->Slot(Back)->Get(), nullptr);
        EXPECT_EQ(panel->ButtonsSeatAll.Seat(Back)->Get()->GetSprite(), panel->SeatFree);
        player.Click(panel->btnDeleteAll.Get());
        player.Frames(2);
        EXPECT_FALSE(occupants[Front]) << "the delete-all button removed the rest";
        EXPECT_FALSE(seats->VehHaveRagdolls());
    }
    Layers::Reset();
}

} // namespace
} // namespace ob::app
