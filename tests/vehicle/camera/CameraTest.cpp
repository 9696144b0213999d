/*
 * Exercises the camera rig against a real car in a small world: how smoothly each view follows,
 * how a press cycles through the views, how hits shake the picture, and how the rig behaves in
 * stopped time, in reverse and after being destroyed. Each case builds a fresh CameraWorld, sets
 * inputs or camera fields, ticks the engine and reads the resulting transforms. Table-driven cases
 * carry a SCOPED_TRACE so that a failure names its row.
 */
#include "vehicle/camera/CameraWorld.h"

#include "core/GameState.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/InputSystem.h"
#include "platform/physics/Collision.h"
#include "platform/render/Camera.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/camera/Tavik_CinematicCamera.h"
#include "vehicle/camera/Tavik_FixedCamera.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Mode = Tavik_Camera::CameraMode;
constexpr float Step = CameraWorld::Step;

const char* Name(Mode mode) {
    // Indexed by the enum's numeric value without a range check, so the order here must match
    // CameraMode and a new mode needs a name.
    static const char* names[] = {"TPS", "FPS", "WHEEL", "FIXED", "CINEMATIC", "TOP", "Free"};
    return names[static_cast<int>(mode)];
}

// A hit on the player's car as the damage intake reports it.
struct Hit {
    ob::ContactPoint contact;
    ob::Collision collision;
    // The span in collision points at this object's own contact, so a copied Hit would still refer
    // to the original's. The tests use a temporary, which lives until the On call has returned.
    Hit(const ob::Vector3& relativeVelocity, const ob::Vector3& normal) {
        contact.normal = normal;
        collision.contacts = std::span<const ob::ContactPoint>(&contact, 1);
        collision.relativeVelocity = relativeVelocity;
    }
    void On(Tavik_CarControllerV3& car) { Tavik_CarControllerV3::OnTavikPlayerCollision().Emit(car, collision); }
};

} // namespace

TEST(CameraTest, EveryViewFollowsADrivingCarSmoothly) {
    struct Case {
        Mode mode;
        // Largest distance from the car to the view (m).
        float reach;
    };
    const Case cases[] = {{Mode::TPS, 15.0f},   {Mode::FPS, 2.0f},        {Mode::WHEEL, 2.0f},
                          {Mode::FIXED, 60.0f}, {Mode::CINEMATIC, 15.0f}, {Mode::TOP, 115.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.mode));
        CameraWorld w;
        // Far enough that the roadside point stays put for the whole drive.
        w.fixed->maxDistance = 400.0f;
        w.Drive(0.7f, 0.15f);
        w.Run(1.5f);
        w.camera->ChangeCamera(c.mode);
        // Half a second lets the change of view finish, so that its jump is not measured as a
        // jerk.
        w.Run(0.5f);
        ASSERT_EQ(w.camera->cameraMode, c.mode);
        // World-frame offsets: the top and roadside views do not turn with the car.
        std::vector<ob::Vector3> path;
        ob::Quaternion lastRotation = w.View()->GetRotation();
        float worstTurn = 0.0f;
        for (int frame = 0; frame < 200; ++frame) {
            w.engine.Tick(Step);
            path.push_back(w.View()->GetPosition() - w.car->GetTransform()->GetPosition());
            // Largest turn of the view between two neighbouring frames, in degrees.
            worstTurn = std::max(worstTurn, ob::Quat::Angle(lastRotation, w.View()->GetRotation()));
            lastRotation = w.View()->GetRotation();
            ASSERT_LT(ob::Vec3::Magnitude(path.back()), c.reach) << "frame " << frame;
        }
        EXPECT_EQ(w.camera->cameraMode, c.mode);
        EXPECT_GT(w.car->speed, 20.0f) << "the car drove";
        float worstStep = 0.0f, worstJerk = 0.0f;
        for (size_t i = 1; i < path.size(); ++i) {
            worstStep = std::max(worstStep, ob::Vec3::Distance(path[i], path[i - 1]));
            // The second difference needs two earlier points and is zero for steady drift. Offsets
            // 0, 0.3, 0.6 give 0.6 - 0.6 + 0 = 0, while 0, 0.3, 0.5 give -0.1, whose length of 0.1
            // would break the 0.02 limit.
            if (i >= 2) {
                worstJerk = std::max(worstJerk, ob::Vec3::Magnitude(path[i] - 2.0f * path[i - 1] + path[i - 2]));
            }
        }
        // Relative to the car the view drifts at most at the car's own speed (a roadside point) and
        // never jerks.
        EXPECT_LT(worstStep, 0.5f);
        EXPECT_LT(worstJerk, 0.02f);
        // Four degrees in a 0.015 s frame is about 267 degrees per second.
        EXPECT_LT(worstTurn, 4.0f);
    }
}

TEST(CameraTest, RigIsTheMainCameraAndTheThirdPersonViewSitsBehindTheCar) {
    CameraWorld w;
    ASSERT_NE(ob::Camera::GetMain(), nullptr);
    EXPECT_EQ(ob::Camera::GetMain(), w.camera->thisCam.Get());
    EXPECT_EQ(w.camera->GetGameObject()->GetName(), "Tavik Camera");
    EXPECT_EQ(w.camera->pivot->GetName(), "Pivot");
    // In third person the rig is a root object that moves itself after the car; in the hood view
    // it is parented to the car instead.
    EXPECT_EQ(w.camera->GetTransform()->GetParent(), nullptr);
    w.Run(2.0f);
    const ob::Vector3 local = w.ViewInCar();
    EXPECT_LT(local.z, -2.0f) << "behind";
    EXPECT_GT(local.y, 0.5f) << "above";
    EXPECT_NEAR(local.x, 0.0f, 0.2f);
    // No throttle has been given, so the field of view rests near its minimum.
    EXPECT_NEAR(w.camera->thisCam->fieldOfView, w.camera->TPSMinimumFOV, 0.5f);
}

TEST(CameraTest, CycleSkipsViewsThatAreOffAndTheMissingFreeCamera) {
    struct Case {
        const char* name;
        bool hood, wheel, fixed, cinematic;
        // View expected after each press, counted from the TPS view that a new world starts in.
        std::vector<Mode> presses;
    };
    const Case cases[] = {
        {"all on", true, true, true, true, {Mode::FPS, Mode::WHEEL, Mode::FIXED, Mode::CINEMATIC, Mode::TPS}},
        {"hood and fixed off", false, true, false, true, {Mode::WHEEL, Mode::CINEMATIC, Mode::TPS}},
        {"all off", false, false, false, false, {Mode::TPS, Mode::TPS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraWorld w;
        w.camera->useHoodCameraMode = c.hood;
        w.camera->useWheelCameraMode = c.wheel;
        w.camera->useFixedCameraMode = c.fixed;
        w.camera->useCinematicCameraMode = c.cinematic;
        std::vector<Mode> raised;
        ob::ScopedConnection watch = w.camera->onCameraChanged.ConnectScoped([&](Mode m) { raised.push_back(m); });
        for (Mode expected : c.presses) {
            raised.clear();
            w.camera->ChangeCamera(false);
            EXPECT_EQ(w.camera->cameraMode, expected);
            ASSERT_FALSE(raised.empty());
            // A view that is off is skipped by a nested change, and the signal goes out once per
            // level after the final view is known. Listeners may therefore hear several signals
            // for one press, all with the same view.
            for (Mode m : raised) {
                EXPECT_EQ(m, expected) << "every nested step reports the final view";
            }
            w.Run(0.05f);
        }
        // The press lists all end on TPS, where the switch counter is back at 0.
        EXPECT_EQ(w.camera->cameraSwitchCount, 0);
    }
    // Every optional view off: one press runs through all six slots.
    CameraWorld w;
    w.camera->useHoodCameraMode = w.camera->useWheelCameraMode = false;
    w.camera->useFixedCameraMode = w.camera->useCinematicCameraMode = false;
    int raised = 0;
    ob::ScopedConnection watch = w.camera->onCameraChanged.ConnectScoped([&](Mode) { ++raised; });
    w.camera->ChangeCamera(false);
    // Five slots that cannot be shown are stepped over before the press lands on TPS, which makes
    // six signals.
    EXPECT_EQ(raised, 6);
}

TEST(CameraTest, HitShakeRules) {
    struct Case {
        const char* name;
        Mode mode;
        ob::Vector3 relativeVelocity, normal;
        // A hit can block without shaking: blocks means that later hits are ignored for a while.
        bool shakes, blocks;
    };
    // What shakes is speed along the contact normal, sideways or lengthwise but not vertical.
    // Head-on, -12 along z meets a z normal; the glancing hit has the same speed but a normal
    // along x, so nothing is left along it; the landing is faster still, yet purely vertical. The
    // hood view ignores the hit altogether.
    const Case cases[] = {
        {"head-on in TPS", Mode::TPS, {0, 0, -12}, {0, 0, 1}, true, true},
        {"glancing", Mode::TPS, {0, 0, -12}, {1, 0, 0}, false, true},
        {"landing", Mode::TPS, {0, -20, 0}, {0, 1, 0}, false, true},
        {"hood view", Mode::FPS, {0, 0, -12}, {0, 0, 1}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraWorld w;
        w.camera->ChangeCamera(c.mode);
        w.Run(0.1f);
        // Read after the view has settled for 0.1 s, so the drop measured below comes from the
        // hit.
        const float fovBefore = w.camera->targetFieldOfView;
        Hit(c.relativeVelocity, c.normal).On(*w.car);
        EXPECT_EQ(w.camera->collisionPos != ob::Vec3::Zero(), c.shakes);
        EXPECT_EQ(w.camera->blockCol, c.blocks);
        if (c.shakes) {
            EXPECT_LT(w.camera->targetFieldOfView, fovBefore) << "a hit zooms in";
            const ob::Vector3 shaken = w.camera->collisionPos;
            // A much harder hit, 30 against 12, must leave the shake as it was while the block
            // lasts.
            Hit({0, 0, -30}, {0, 0, 1}).On(*w.car);
            EXPECT_EQ(w.camera->collisionPos, shaken) << "blocked for 0.5 s";
            // The hit itself sets collisionPos; the pivot moves when the engine next ticks.
            w.engine.Tick(Step);
            EXPECT_GT(ob::Vec3::Magnitude(w.camera->pivot->GetTransform()->GetLocalPosition()), 0.0f);
        }
        // Two runs of 20 ticks straddle the 0.5 s block: after about 0.3 s it still holds, after
        // about 0.6 s it has ended.
        w.Run(0.3f);
        EXPECT_EQ(w.camera->blockCol, c.blocks);
        w.Run(0.3f);
        EXPECT_FALSE(w.camera->blockCol);
        if (c.shakes) {
            w.Run(2.0f);
            EXPECT_LT(ob::Vec3::Magnitude(w.camera->pivot->GetTransform()->GetLocalPosition()), 0.01f) << "decays";
        }
    }
}

TEST(CameraTest, StoppedTimeStillFollowsOnUnscaledTime) {
    struct Case {
        const char* name;
        float timeScale;
        bool timeStopped;
        bool follows;
    };
    // Half a second at scale 0.05 is just 0.025 s of game time, so plain slow motion hardly turns
    // the view. With scale 0 or the stopped flag the camera goes by real time and completes the
    // turn.
    const Case cases[] = {{"time scale 0", 0.0f, false, true},
                          {"stopped flag in slow motion", 0.05f, true, true},
                          {"slow motion", 0.05f, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraWorld w;
        w.Run(2.0f);
        ob::Time::SetTimeScale(c.timeScale);
        GameState::Scene().TimeStopped = c.timeStopped;
        w.camera->orbitX = 90.0f;
        w.Run(0.5f);
        // DeltaAngle takes the short way round, so yaws of 170 and -170 count as 20 degrees apart,
        // not 340.
        const float turned = std::fabs(ob::Mathf::DeltaAngle(w.CarYaw(), w.ViewYaw()));
        if (c.follows) {
            EXPECT_NEAR(turned, 90.0f, 10.0f);
        } else {
            EXPECT_LT(turned, 45.0f);
        }
    }
}

TEST(CameraTest, ReverseTurnsTheViewToTheFrontAndBack) {
    CameraWorld w;
    w.Run(1.0f);
    // A nonzero orbit, so that its reset on reversing can be seen.
    w.camera->orbitX = 20.0f;
    w.Drive(0.0f, 0.0f, 1.0f);
    w.car->ChangeGear(-1);
    w.Run(1.5f);
    ASSERT_EQ(w.car->direction, -1);
    EXPECT_EQ(w.camera->orbitX, 0.0f) << "reversing zeroes the orbit";
    EXPECT_GT(w.ViewInCar().z, 2.0f) << "looks at the car's front";
    // Set again, because the change back to forward has to clear it as well.
    w.camera->orbitX = 20.0f;
    w.Drive(0.5f);
    w.car->ChangeGear(1);
    w.Run(2.0f);
    ASSERT_EQ(w.car->direction, 1);
    EXPECT_EQ(w.camera->orbitX, 0.0f);
    EXPECT_LT(w.ViewInCar().z, -2.0f) << "behind again";
}

TEST(CameraTest, DestroyedActiveCameraReplacesItself) {
    struct Case {
        const char* name;
        bool destroyCar;
    };
    for (const Case& c : {Case{"camera destroyed", false}, Case{"car destroyed under the hood view", true}}) {
        SCOPED_TRACE(c.name);
        CameraWorld w;
        w.camera->ChangeCamera(Mode::FPS);
        w.Run(0.1f);
        // The hood view hangs the rig under the car, so destroying the car takes the camera with
        // it; this is what the second case relies on.
        ASSERT_TRUE(w.camera->GetTransform()->IsChildOf(w.car->GetTransform()));
        ob::Ref<Tavik_Camera> old = w.camera;
        ob::Destroy(c.destroyCar ? static_cast<ob::Object*>(w.car->GetGameObject()) : w.camera->GetGameObject());
        // Gives the destruction and the replacement time to happen before the scene is searched.
        w.Run(0.1f);
        EXPECT_FALSE(old);
        std::vector<Tavik_Camera*> cameras = ob::FindObjectsOfType<Tavik_Camera>();
        ASSERT_EQ(cameras.size(), 1u);
        Tavik_Camera* replacement = cameras[0];
        EXPECT_EQ(Tavik_SceneManager::Instance()->activePlayerCamera.Get(), replacement);
        EXPECT_EQ(ob::Camera::GetMain(), replacement->thisCam.Get());
        if (c.destroyCar) {
            // Without a car the new rig has no target and nothing to be parented to, but it must
            // still be the main camera.
            EXPECT_FALSE(replacement->playerCar);
            EXPECT_EQ(replacement->GetTransform()->GetParent(), nullptr);
        } else {
            EXPECT_EQ(replacement->playerCar.Get(), w.car);
            // With the car still there, the new rig takes over both the car and the view that was
            // in use.
            EXPECT_EQ(replacement->cameraMode, Mode::FPS);
            EXPECT_TRUE(replacement->GetTransform()->IsChildOf(w.car->GetTransform()));
        }
    }
    // A camera that is not the active one just goes.
    CameraWorld w;
    Tavik_Camera* spare = Tavik_Camera::CreateRig();
    // Names the active camera explicitly, so the spare is surely not the active one when it is
    // destroyed.
    Tavik_SceneManager::Instance()->activePlayerCamera = w.camera;
    ob::Destroy(spare->GetGameObject());
    w.Run(0.1f);
    // One camera left means that the spare was not replaced.
    EXPECT_EQ(ob::FindObjectsOfType<Tavik_Camera>().size(), 1u);
}
