/*
 * Checks the bookkeeping around the player's car: which cars and recorders the scene manager
 * lists, when it announces changes, and how the Tavik facade passes commands on to it. The tests
 * spawn cars from the registered test template, step the engine a known number of frames and
 * compare the manager's lists, events and modes. Frame counts matter throughout, as some effects
 * are immediate while others wait for the manager's next update. A counting recorder takes the
 * place of the real one, so commands can be checked without recording anything.
 */
#include "vehicle/RegistryFixture.h"

#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/Rigidbody.h"
#include "support/LogCapture.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_Customization.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/dashboard/Tavik_DashboardInputs.h"
#include "vehicle/dashboard/Tavik_UIDashboardDisplay.h"

#include <gtest/gtest.h>

namespace {

// Inherits the constructors so that a test can still ask for a run without a registered recorder.
struct SceneManagerFixture : RegistryFixture {
    using RegistryFixture::RegistryFixture;

    // A controllable car becomes the active player vehicle within the call and replaces the one
    // before it. Tests with two cars pass a different x so that they do not spawn inside each
    // other.
    Tavik_CarControllerV3* SpawnPlayer(float x = 0.0f, bool controllable = true) {
        return Tavik::SpawnTavik(Template(), ob::Vector3(x, 0.7f, 0.0f), ob::Quat::Identity(), true, controllable,
                                 true);
    }
};

TEST(SceneManagerTest, SpawnedCarsAreListedOnceWithOneRecorderEachAndTheChangeIsAnnouncedNextFrame) {
    SceneManagerFixture f;
    int changes = 0;
    // Disconnects when the test ends, before the counter that its lambda refers to goes away.
    ob::ScopedConnection watch = Tavik_SceneManager::OnVehicleChanged().ConnectScoped([&] { ++changes; });
    Tavik_CarControllerV3* first = f.SpawnPlayer();
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    EXPECT_EQ(manager->GetGameObject()->GetName(), "_TavikSceneManager");
    EXPECT_EQ(manager->activePlayerVehicle.Get(), first) << "active in the spawning frame";
    EXPECT_EQ(changes, 0);
    f.Frames(1);
    EXPECT_EQ(changes, 1) << "announced by the next frame's update";
    f.Frames(3);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(manager->allVehicles.size(), 1u);
    ASSERT_EQ(f.Recorders().size(), 1u);
    // Recorder and list entry must be the same object: the one bound to the car is the one the
    // manager keeps.
    EXPECT_EQ(f.RecorderOf(first), manager->allRecorders.at(0).Get());

    // Re-enabling announces the car again, but it is neither listed nor given a recorder twice.
    first->SetEnabled(false);
    first->SetEnabled(true);
    f.Frames(3);
    EXPECT_EQ(manager->allVehicles.size(), 1u);
    EXPECT_EQ(f.Recorders().size(), 1u);
    EXPECT_EQ(changes, 1);

    Tavik_CarControllerV3* second = f.SpawnPlayer(5.0f);
    f.Frames(3);
    // The later spawn takes over as the player's car, while the first one stays listed with its
    // recorder.
    EXPECT_EQ(manager->activePlayerVehicle.Get(), second);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(manager->allVehicles.size(), 2u);
    EXPECT_EQ(f.Recorders().size(), 2u);
    EXPECT_NE(f.RecorderOf(second), nullptr);

    // The same car again changes nothing; another car does.
    Tavik::DeRegisterPlayerVehicle();
    EXPECT_FALSE(second->canControl);
    // Taken away and given back between two frames. The update compares the car with the last one
    // it announced, finds no difference and stays quiet, so the count remains 2.
    Tavik::RegisterPlayerVehicle(second, true);
    f.Frames(2);
    EXPECT_EQ(changes, 2);
    Tavik::RegisterPlayerVehicle(first);
    f.Frames(2);
    EXPECT_EQ(changes, 3);
}

// The car spawned last is the one destroyed, so the test also covers losing the active player
// vehicle.
TEST(SceneManagerTest, DestroyedCarLeavesAtOnceAndItsRecorderWithinTwoFrames) {
    SceneManagerFixture f;
    Tavik_CarControllerV3* stays = f.SpawnPlayer();
    Tavik_CarControllerV3* goes = f.SpawnPlayer(5.0f);
    f.Frames(2);
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    // A Ref turns false once its component is destroyed, where a plain pointer could not be tested
    // after that.
    ob::Ref<CountingRecorder> recorder = f.RecorderOf(goes);
    ASSERT_TRUE(recorder);

    // One frame later the car is off the list but its recorder still exists; after the second the
    // recorder is gone as well. The recorder list is then checked after a third, when it must hold
    // just the survivor's entry.
    ob::Destroy(goes->GetGameObject());
    f.Frames(1);
    ASSERT_EQ(manager->allVehicles.size(), 1u);
    EXPECT_EQ(manager->allVehicles[0].Get(), stays);
    EXPECT_TRUE(recorder) << "the recorder outlives its car by a frame";
    f.Frames(1);
    EXPECT_FALSE(recorder);
    f.Frames(1);
    ASSERT_EQ(manager->allRecorders.size(), 1u) << "the list is clean by the end of the second frame";
    EXPECT_EQ(manager->allRecorders[0]->carController.Get(), stays);
    EXPECT_EQ(manager->activePlayerVehicle.Get(), nullptr) << "the dead player car reads as none";
}

// The recorder type is looked up by its registered name, and a build without it is a valid setup:
// cars are still listed, and no message mentions the missing type.
TEST(SceneManagerTest, WithoutARegisteredRecorderTypeCarsGetNoneSilently) {
    SceneManagerFixture f(/*withRecorder=*/false);
    // Loads the template before the capture starts, so that the log holds what spawning writes and
    // not the loading.
    f.Template();
    ob::test::LogCapture log;
    f.SpawnPlayer();
    f.Frames(3);
    EXPECT_EQ(Tavik_SceneManager::Instance()->allVehicles.size(), 1u);
    EXPECT_TRUE(Tavik_SceneManager::Instance()->allRecorders.empty());
    EXPECT_FALSE(log.Contains("Tavik_Recorder"));
}

// Index 3 maps to PS4. For 7 and -1 there is no such type, so the index is stored but the type
// keeps its old value. The event fires once in each case, known index or not.
TEST(SceneManagerTest, ControllerIndexIsStoredAlwaysAndBecomesTheTypeOnlyWhenKnown) {
    struct Case {
        int index;
        Tavik_Settings::ControllerType type;
    };
    for (const Case& c : {Case{3, Tavik_Settings::ControllerType::PS4}, Case{7, Tavik_Settings::ControllerType::Mobile},
                          Case{-1, Tavik_Settings::ControllerType::Mobile}}) {
        RegistryFixture f;
        std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
        // A start value that differs from PS4, so that a changed and an unchanged type can be told
        // apart.
        settings->controllerType = Tavik_Settings::ControllerType::Mobile;
        int changed = 0;
        ob::ScopedConnection watch = Tavik_SceneManager::OnControllerChanged().ConnectScoped([&] { ++changed; });
        Tavik::SetController(c.index);
        EXPECT_EQ(settings->controllerSelectedIndex, c.index);
        EXPECT_EQ(settings->controllerType, c.type) << c.index;
        EXPECT_EQ(changed, 1);
    }
}

TEST(SceneManagerTest, SilentBehaviourChangeSkipsOnlyTheAfterEvent) {
    for (bool silent : {false, true}) {
        RegistryFixture f;
        std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
        // Switched off first, so that finding it on afterwards proves SetBehavior did it.
        settings->overrideBehavior = false;
        // Both handlers append to one list, which checks their order as well as their number:
        // "changed" has to come before "after".
        std::vector<std::string> order;
        ob::ScopedConnection changed =
            Tavik_SceneManager::OnBehaviorChanged().ConnectScoped([&] { order.push_back("changed"); });
        ob::ScopedConnection after = Tavik::OnBehaviorChangedAfter().ConnectScoped([&] { order.push_back("after"); });
        Tavik::SetBehavior(2, silent);
        EXPECT_TRUE(settings->overrideBehavior);
        EXPECT_EQ(settings->behaviorSelectedIndex, 2);
        const std::vector<std::string> expected =
            silent ? std::vector<std::string>{"changed"} : std::vector<std::string>{"changed", "after"};
        EXPECT_EQ(order, expected);
    }
}

// Each blocking condition gets its own case: an open recorder panel and button controls. Commands
// through the facade are not subject to either.
TEST(SceneManagerTest, RecordAndReplayKeysReachThePlayerCarsRecorderOnlyInKeyboardModeWithThePanelClosed) {
    struct Case {
        Data::Control controls;
        bool recorderOpen;
        int expected;
    };
    for (const Case& c : {Case{Data::Control::Keyboard, false, 1}, Case{Data::Control::Keyboard, true, 0},
                          Case{Data::Control::Buttons, false, 0}}) {
        SceneManagerFixture f;
        GameState::Settings().Controls = c.controls;
        Tavik_CarControllerV3* player = f.SpawnPlayer();
        // Spawned later but without control, so the first car remains the one the keys address.
        Tavik_CarControllerV3* other = f.SpawnPlayer(5.0f, false);
        f.Frames(2);
        GameState::Scene().RecorderOpen = c.recorderOpen;
        std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
        for (ob::KeyCode key : {settings->recordKB, settings->playbackKB}) {
            // Held for one frame and released for another, so each key counts as a single press
            // and the expected totals are 1, not one per frame held.
            ob::Input::InjectKey(key, true);
            f.Frames(1);
            ob::Input::InjectKey(key, false);
            f.Frames(1);
        }
        CountingRecorder* recorder = f.RecorderOf(player);
        ASSERT_NE(recorder, nullptr);
        EXPECT_EQ(recorder->records, c.expected);
        EXPECT_EQ(recorder->plays, c.expected);
        ASSERT_NE(f.RecorderOf(other), nullptr);
        EXPECT_EQ(f.RecorderOf(other)->records, 0) << "only the player car's recorder is commanded";
        // The dashboard's stop goes through the facade in every mode.
        Tavik::StopRecordReplay();
        EXPECT_EQ(recorder->stops, 1);
    }
}

// The manager copies the recorder's mode on each update. With IngoreFromMain set it leaves its own
// value alone, so Record stays even though the recorder has moved on to Play.
TEST(SceneManagerTest, RecordModeMirrorsThePlayerCarsRecorderUnlessIgnored) {
    SceneManagerFixture f;
    Tavik_CarControllerV3* car = f.SpawnPlayer();
    f.Frames(2);
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    CountingRecorder* recorder = f.RecorderOf(car);
    ASSERT_NE(recorder, nullptr);
    recorder->mode = Tavik_RecorderBase::Mode::Record;
    f.Frames(1);
    EXPECT_EQ(manager->recordMode, Tavik_SceneManager::RecordMode::Record);
    recorder->IngoreFromMain = true;
    recorder->mode = Tavik_RecorderBase::Mode::Play;
    f.Frames(1);
    EXPECT_EQ(manager->recordMode, Tavik_SceneManager::RecordMode::Record);
}

TEST(SceneManagerTest, DashboardFollowsWhetherAControllableCarIsDriven) {
    SceneManagerFixture f;
    // A display needs its gauges' inputs beside it.
    ob::GameObject* hud = ob::GameObject::Create("HUD");
    hud->AddComponent<Tavik_DashboardInputs>();
    auto* display = hud->AddComponent<Tavik_UIDashboardDisplay>();
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    // With this set, the manager turns the display off whenever no controllable player car is
    // being driven.
    manager->disableUIWhenNoPlayerVehicle = true;
    // The display is known to the manager before any frame has run.
    EXPECT_EQ(manager->activePlayerCanvas.Get(), display);
    Tavik_CarControllerV3* car = f.SpawnPlayer();
    f.Frames(2);
    EXPECT_EQ(display->displayType, Tavik_UIDashboardDisplay::DisplayType::Full);
    Tavik::DeRegisterPlayerVehicle();
    f.Frames(1);
    EXPECT_EQ(display->displayType, Tavik_UIDashboardDisplay::DisplayType::Off);
    // Chosen while no car is registered. When the car comes back, the manager must not overwrite
    // this mode with Full.
    display->SetDisplayType(Tavik_UIDashboardDisplay::DisplayType::Customization);
    Tavik::RegisterPlayerVehicle(car, true);
    f.Frames(1);
    EXPECT_EQ(display->displayType, Tavik_UIDashboardDisplay::DisplayType::Customization);
    // An inactive car counts as no car, and that does switch even the customization display off.
    car->GetGameObject()->SetActive(false);
    f.Frames(1);
    EXPECT_EQ(display->displayType, Tavik_UIDashboardDisplay::DisplayType::Off);
}

TEST(SceneManagerTest, TransportPlacesTheCarAtRest) {
    SceneManagerFixture f;
    Tavik_CarControllerV3* car = f.SpawnPlayer();
    f.Frames(2);
    // Gives the car both kinds of motion, so that the zeros checked below are the work of
    // Transport.
    car->rigid->SetVelocity(ob::Vector3(0.0f, 0.0f, 20.0f));
    car->rigid->SetAngularVelocity(ob::Vector3(0.0f, 2.0f, 0.0f));
    const ob::Quaternion turned = ob::Quat::Euler(0.0f, 90.0f, 0.0f);
    // Takes no car: it acts on the active player vehicle. Position and velocities are read without
    // a frame in between, so the move has to take effect at once.
    Tavik::Transport(ob::Vector3(30.0f, 2.0f, -4.0f), turned);
    EXPECT_NEAR(ob::Vec3::Distance(car->GetTransform()->GetPosition(), ob::Vector3(30.0f, 2.0f, -4.0f)), 0.0f, 1e-4f);
    EXPECT_NEAR(ob::Vec3::Distance(car->rigid->GetVelocity(), ob::Vector3(0.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(ob::Vec3::Distance(car->rigid->GetAngularVelocity(), ob::Vector3(0.0f)), 0.0f, 1e-5f);
    ob::Destroy(car->GetGameObject());
    f.Frames(1);
    // The player car is gone by now; the call has to return without touching it. There is nothing
    // to compare, so finishing the test is the check.
    Tavik::Transport(ob::Vector3(0.0f), turned);
}

TEST(SceneManagerTest, RegisteringThePlayerCarAppliesItsStoredCustomization) {
    SceneManagerFixture f;
    // Stored values are keyed by the name of the spawned object, which is the template's name with
    // "(Clone)" added.
    const std::string name = f.Template()->GetGameObject()->GetName() + "(Clone)";
    // Stored before the spawn, since registering the car is what loads it; no explicit load is
    // needed for the check below.
    ob::Prefs::SetFloat(name + "_MaximumSpeed", 150.0f);
    Tavik_CarControllerV3* car = f.SpawnPlayer();
    EXPECT_EQ(car->maxspeed, 150.0f);

    // A snapshot of the car as registered. Later checks compare with it instead of fixed numbers,
    // so they do not depend on the Sedan's data.
    struct {
        bool ABS, useNOS, ESP;
        Tavik_CarControllerV3::WheelType wheelTypeChoise;
        float brakeTorque, camber;
    } const before{
        car->ABS, car->useNOS, car->ESP, car->wheelTypeChoise, car->brakeTorque, car->FrontLeftWheelCollider->camber};
    // Writes the opposite of the current value, so that a load that does nothing cannot pass.
    ob::Prefs::SetString(name + "_ABS", before.ABS ? "False" : "True");
    // This key has no underscore before its suffix, unlike the others here.
    ob::Prefs::SetString(name + "NOS", before.useNOS ? "False" : "True");
    ob::Prefs::SetString(name + "_ESP", "maybe");
    ob::Prefs::SetInt(name + "_DrivetrainMode", 9);
    // Called directly because the car is already registered and its first load is over. Every
    // unusable or absent entry must leave its field as it was, without stopping the valid ones
    // from being applied.
    Tavik_Customization::LoadStats(car);
    EXPECT_NE(car->ABS, before.ABS);
    EXPECT_NE(car->useNOS, before.useNOS);
    EXPECT_EQ(car->ESP, before.ESP) << "a text that is no boolean keeps the value";
    EXPECT_EQ(car->wheelTypeChoise, before.wheelTypeChoise) << "no such drive type";
    EXPECT_EQ(car->brakeTorque, before.brakeTorque) << "absent keys keep the value";
    EXPECT_EQ(car->FrontLeftWheelCollider->camber, before.camber);
}

// The rig runs a frame before the first car is spawned, and must still be the manager's active
// camera afterwards, whichever of the two came first.
TEST(SceneManagerTest, CameraStartedBeforeTheManagerStillFollowsThePlayerCar) {
    SceneManagerFixture f;
    Tavik_Camera* camera = Tavik_Camera::CreateRig();
    f.Frames(1);
    f.SpawnPlayer();
    EXPECT_EQ(Tavik_SceneManager::Instance()->activePlayerCamera.Get(), camera);
}

} // namespace
