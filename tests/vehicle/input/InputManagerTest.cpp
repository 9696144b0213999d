/*
 * Checks how the input code detects a keyboard, locks the mouse, falls back to touch controls and
 * reads a captured mouse on Android. Tests script the answers of a fake device, advance time with
 * Frame or Run, and then read the shared state: stored preferences, GameState, the settings and
 * the cursor. Some answers are cached in that state, so the order of calls within a test matters
 * and the detection table clears it before each case. Waits between mouse locks are chosen around
 * a 0.2 s cool-down.
 */
#include "InputTestSupport.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/input/InGameCheckKeyboard.h"
#include "vehicle/input/Tavik_MobileUIDrag.h"
#include "vehicle/input/UnifiedMouseCapture.h"

#include <functional>

namespace {

using InputManagerTest = InputFixture;

// Anchors at the parent's corners with no extra size or offset make the image exactly as large as
// its parent, so a click anywhere on the canvas lands on it.
void StretchOverParent(ob::Image* image) {
    ob::RectTransform* rect = ob::RectTransform::Find(image->GetGameObject());
    rect->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
}

TEST_F(InputManagerTest, KeyboardDetectionAsksTheDeviceAndCachesOnlyAnswers) {
    struct Case {
        const char* name;
        std::function<void(FakeDevice&)> device;
        bool keyboard;
        // Stored afterwards: -1 for no key.
        int storedPc, storedEmulator;
        // Whether the answer is kept for the rest of the run. Only the PC and emulator rows set
        // it; a keyboard that is merely plugged in is asked for again.
        bool permanent;
    };
    // The PC row leaves the emulator key unset because a positive PC answer ends the search before
    // the emulator check. In the row where every query fails, a device named "Keyboard" is listed
    // and the result is still false: on Android the device names do not count.
    const Case cases[] = {
        {"desktop with a keyboard", [](FakeDevice&) {}, true, -1, 0, false},
        {"desktop without one",
         [](FakeDevice& d) {
             d.deviceNames = {"Mouse", "Xbox Controller"};
         },
         false, -1, 0, false},
        {"android, full keyboard", [](FakeDevice& d) { d.android = true, d.keyboardType = 2; }, true, -1, 0, false},
        {"android, no keys but a hardware keyboard",
         [](FakeDevice& d) { d.android = true, d.keyboardType = 1, d.hardKeyboardHidden = 1; }, true, -1, 0, false},
        {"android, hardware keyboard hidden",
         [](FakeDevice& d) { d.android = true, d.keyboardType = 3, d.hardKeyboardHidden = 2; }, false, -1, 0, false},
        {"android, every query fails",
         [](FakeDevice& d) { d.android = true, d.deviceNames = {"Keyboard"}, d.emulator = std::nullopt; }, false, -1,
         -1, false},
        {"PC running Android games", [](FakeDevice& d) { d.android = true, d.pcFeature = true; }, true, 1, -1, true},
        {"not a PC", [](FakeDevice& d) { d.android = true, d.pcFeature = false; }, false, 0, 0, false},
        {"emulator", [](FakeDevice& d) { d.android = true, d.emulator = true; }, true, -1, 1, true},
    };
    for (const Case& c : cases) {
        // Both stores have to be cleared, the preferences here and the application state below; a
        // PC or emulator answer kept from one case would decide the next.
        ob::Prefs::Reset();
        GameState::InitializeApplication();
        *device = FakeDevice{};
        c.device(*device);
        EXPECT_EQ(InputManager::IsKeyboardConnected(), c.keyboard) << c.name;
        // HasKey tells a stored 0, a real "no", from a key that was never written.
        EXPECT_EQ(ob::Prefs::HasKey("isPC_Android") ? ob::Prefs::GetInt("isPC_Android") : -1, c.storedPc) << c.name;
        EXPECT_EQ(ob::Prefs::HasKey("isEmulator") ? ob::Prefs::GetInt("isEmulator") : -1, c.storedEmulator) << c.name;
        EXPECT_EQ(GameState::Application().PermanentKeyboardConnected, c.permanent) << c.name;
    }
}

TEST_F(InputManagerTest, CachedAnswersAreNotAskedAgainAndAKeyboardOnceSeenSticks) {
    device->android = true;
    // An empty value stands for a check that failed, as opposed to one that answered no.
    device->emulator = std::nullopt;
    EXPECT_FALSE(InputManager::isEmulator());
    device->emulator = true;
    EXPECT_TRUE(InputManager::isEmulator()) << "a failed check is tried again";
    device->emulator = false;
    EXPECT_TRUE(InputManager::isEmulator()) << "a successful one is cached";
    // Three calls but two queries: the first failed and was repeated, the second was stored, and
    // the third came from the store.
    EXPECT_EQ(device->emulatorChecks, 2);

    // A stored "no" wins over a device that would now say yes, and the device is not queried at
    // all.
    ob::Prefs::SetInt("isPC_Android", 0);
    device->pcFeature = true;
    EXPECT_FALSE(InputManager::isPC_Android());
    EXPECT_EQ(device->featureChecks, 0);

    EXPECT_TRUE(InputManager::IsKeyboardConnected());
    // With the stored answer gone and the device saying no, a fresh search would find nothing, so
    // the result below can only come from the flag kept in memory.
    ob::Prefs::DeleteKey("isEmulator");
    device->emulator = false;
    EXPECT_TRUE(InputManager::IsKeyboardConnected()) << "for the rest of the run";
}

TEST_F(InputManagerTest, LockMouseHasACoolDown) {
    Frame();
    InputManager::LockMouse(true);
    EXPECT_TRUE(GameState::Scene().MouseLocked);
    EXPECT_EQ(ob::Input::GetCursorLockState(), ob::CursorLockMode::Locked);
    EXPECT_FALSE(ob::Input::CursorVisible());
    // Kept to show that the ignored call further down leaves the recorded frame untouched.
    const int lockedFrame = InputManager::MouseLockChangedFrame;
    EXPECT_EQ(lockedFrame, static_cast<int>(ob::Time::FrameCount()));

    Run(0.1);
    InputManager::LockMouse(false);
    EXPECT_TRUE(GameState::Scene().MouseLocked) << "within 0.2 s: ignored";
    EXPECT_EQ(InputManager::MouseLockChangedFrame, lockedFrame);
    InputManager::LockMouse(false, true);
    EXPECT_FALSE(GameState::Scene().MouseLocked) << "unless it skips the cool-down";
    EXPECT_EQ(ob::Input::GetCursorLockState(), ob::CursorLockMode::None);
    EXPECT_TRUE(ob::Input::CursorVisible());

    // Longer than the cool-down even when counted from the forced unlock, so a plain call works
    // again.
    Run(0.25);
    InputManager::LockMouse(true);
    EXPECT_TRUE(GameState::Scene().MouseLocked);
}

TEST_F(InputManagerTest, OnAndroidTheLockGoesToTheCapturePlugin) {
    device->android = true;
    device->apiLevel = 30;
    Frame();
    InputManager::LockMouse(true);
    // Past the cool-down; otherwise the unlock would be ignored and the plugin would see only
    // "enable".
    Run(0.3);
    InputManager::LockMouse(false);
    EXPECT_EQ(device->captureCalls, (std::vector<std::string>{"enable", "disable"}));
    EXPECT_EQ(ob::Input::GetCursorLockState(), ob::CursorLockMode::None) << "the desktop cursor is left alone";
}

TEST_F(InputManagerTest, ResetControlsFallsBackToTouchButtons) {
    settings->controllerType = Tavik_Settings::ControllerType::Keyboard;
    settings->mobileController = Tavik_Settings::MobileController::Joystick;
    GameState::Settings().Controls = Data::Control::Keyboard;
    ob::Prefs::SetInt("DRP_Controls", 4);
    int changes = 0;
    // Declared after the counter it captures by reference, so it disconnects before the counter
    // goes away.
    ob::ScopedConnection watch = Tavik_SceneManager::OnControllerChanged().ConnectScoped([&] { ++changes; });
    Frame();
    InputManager::LockMouse(true);
    // Moves the reset out of the cool-down, so the unlock checked below does not depend on
    // skipping it.
    Run(0.3);

    InputManager::ResetControls();
    EXPECT_EQ(settings->controllerType, Tavik_Settings::ControllerType::Mobile);
    EXPECT_EQ(settings->mobileController, Tavik_Settings::MobileController::TouchScreen);
    EXPECT_EQ(ob::Prefs::GetInt("DRP_Controls", -1), 0);
    EXPECT_EQ(GameState::Settings().Controls, Data::Control::Buttons);
    EXPECT_FALSE(GameState::Scene().MouseLocked);
    EXPECT_EQ(ob::Input::GetCursorLockState(), ob::CursorLockMode::None);
    // Several settings change, but listeners are told once.
    EXPECT_EQ(changes, 1);
}

TEST_F(InputManagerTest, KeyboardWatchFallsBackWithinFiveSecondsEvenWhilePaused) {
    GameState::Settings().Controls = Data::Control::Keyboard;
    settings->controllerType = Tavik_Settings::ControllerType::Keyboard;
    ob::GameObject* go = ob::GameObject::Create("Watch");
    // A Ref turns false once its component is destroyed, which is how the self-removal is observed
    // below.
    ob::Ref<InGameCheckKeyboard> watch = go->AddComponent<InGameCheckKeyboard>();
    Run(1.0);
    ob::Time::SetTimeScale(0.0f);
    device->deviceNames = {"Mouse"};
    // 1.0 s and 3.9 s make 4.9 s, just short of the five-second check; the next 0.2 s crosses it.
    // The time scale is zero throughout, so the interval has to be counted in unscaled time.
    Run(3.9);
    EXPECT_EQ(settings->controllerType, Tavik_Settings::ControllerType::Keyboard) << "not checked yet";
    Run(0.2);
    EXPECT_EQ(settings->controllerType, Tavik_Settings::ControllerType::Mobile);
    EXPECT_EQ(GameState::Settings().Controls, Data::Control::Buttons);
    Frame();
    EXPECT_FALSE(watch) << "outside Keyboard mode it removes itself";
    // The time scale is global, so it is put back before the second watch is tried.
    ob::Time::SetTimeScale(1.0f);

    ob::Ref<InGameCheckKeyboard> other = ob::GameObject::Create("Other")->AddComponent<InGameCheckKeyboard>();
    Frame();
    EXPECT_FALSE(other) << "created in another mode";
}

TEST_F(InputManagerTest, ARightClickLocksOverTheDragAreaAndFreesAnywhereNeverBothInOneFrame) {
    GameState::Settings().Controls = Data::Control::Keyboard;
    settings->controllerType = Tavik_Settings::ControllerType::Keyboard;
    // The keyboard watch and the drag area are both live in this test, so one right click could be
    // acted on twice in a frame.
    ob::GameObject::Create("Watch")->AddComponent<InGameCheckKeyboard>();
    ob::Canvas* canvas = ob::DefaultControls::CreateCanvas();
    ob::Image* area = ob::DefaultControls::CreateImage(canvas->GetTransform(), "DragArea");
    StretchOverParent(area);
    area->GetGameObject()->AddComponent<Tavik_MobileUIDrag>();
    Frame();

    const ob::Vector2 middle(640.0f, 360.0f);
    ob::Input::InjectMouseButton(1, true, middle);
    Frame();
    EXPECT_TRUE(GameState::Scene().MouseLocked) << "the press that locked does not free it again";
    ob::Input::InjectMouseButton(1, false);
    // Lets the cool-down pass, so that the next press is not ignored for coming too early.
    Run(0.3);
    ob::Input::InjectMouseButton(1, true);
    Frame();
    EXPECT_FALSE(GameState::Scene().MouseLocked) << "a new press frees it, over the drag area too";
    // The button stays down well past the cool-down; if holding counted as pressing, the mouse
    // would be locked again by now.
    Run(0.3);
    EXPECT_FALSE(GameState::Scene().MouseLocked) << "holding is not a new press";

    // Touch controls: the right button does nothing here.
    ob::Input::InjectMouseButton(1, false);
    GameState::Settings().Controls = Data::Control::Buttons;
    settings->controllerType = Tavik_Settings::ControllerType::Mobile;
    Run(0.3);
    ob::Input::InjectMouseButton(1, true);
    Frame();
    EXPECT_FALSE(GameState::Scene().MouseLocked);
}

TEST_F(InputManagerTest, MouseCapturePluginNeedsApiLevel26AndAWorkingInit) {
    struct Case {
        const char* name;
        std::optional<int> api;
        bool initSucceeds;
        bool plugin;
    };
    // 25 and 26 are the two sides of the API limit. The third case meets the limit and fails only
    // on init.
    const Case cases[] = {{"desktop", std::nullopt, true, false},
                          {"Android 7", 25, true, false},
                          {"init fails", 26, false, false},
                          {"Android 8", 26, true, true}};
    for (const Case& c : cases) {
        device->apiLevel = c.api;
        device->pluginInitSucceeds = c.initSucceeds;
        UnifiedMouseCapture* capture = UnifiedMouseCapture::Instance();
        EXPECT_EQ(capture->HasPlugin(), c.plugin) << c.name;
        EXPECT_EQ(capture->GetGameObject()->GetName(), "UnifiedMouseCapture");
        // Removed at once, so that the next case gets an instance set up from its own device
        // values.
        ob::DestroyImmediate(capture->GetGameObject());
    }
}

TEST_F(InputManagerTest, MouseCaptureReadsThePluginInKeyboardGameplayOnly) {
    device->android = true;
    device->apiLevel = 29;
    // The first two values are the mouse movement, the third is the left button and the fourth the
    // right one.
    device->pluginState = {3.0f, -2.0f, 0.0f, 1.0f, 0.0f};
    UnifiedMouseCapture* capture = UnifiedMouseCapture::Instance();
    ob::GameObject::Create("Second")->AddComponent<UnifiedMouseCapture>();
    Frame();
    EXPECT_EQ(ob::FindObjectsOfType<UnifiedMouseCapture>().size(), 1u) << "a second instance destroys itself";
    EXPECT_EQ(capture->GetMouseDelta(), ob::Vector2(0.0f)) << "outside gameplay nothing is read";

    GameState::BeginGameplayScene();
    Frame();
    EXPECT_EQ(capture->GetMouseDelta(), ob::Vector2(3.0f, -2.0f));
    EXPECT_TRUE(capture->GetMouseButton(UnifiedMouseCapture::MouseButtonLocation::Right));
    EXPECT_FALSE(capture->GetMouseButton(UnifiedMouseCapture::MouseButtonLocation::Left));

    // Three values are enough for the movement but not for the buttons: the third would mean left
    // pressed, yet it is not reported.
    device->pluginState = {1.0f, 1.0f, 1.0f};
    Frame();
    EXPECT_EQ(capture->GetMouseDelta(), ob::Vector2(1.0f, 1.0f));
    EXPECT_FALSE(capture->GetMouseButton(UnifiedMouseCapture::MouseButtonLocation::Left)) << "too short for buttons";

    settings->controllerType = Tavik_Settings::ControllerType::Mobile;
    device->pluginState = {9.0f, 9.0f};
    Frame();
    // The last movement read stays in place: the new 9, 9 is not taken and the old value is not
    // cleared.
    EXPECT_EQ(capture->GetMouseDelta(), ob::Vector2(1.0f, 1.0f)) << "touch controls read no mouse";
}

// On-screen controls on a desktop are clicked with the mouse: a locked cursor would leave the player
// no way to press them or open the menu. A touch device has no pointer to lose.
TEST_F(InputManagerTest, OnScreenControlsLockTheCursorOnlyOnATouchDevice) {
    // The test means nothing in Keyboard mode, so it first makes sure that the fixture starts in
    // another one.
    ASSERT_NE(GameState::Settings().Controls, Data::Control::Keyboard);
    for (bool android : {false, true}) {
        ob::Input::SetCursorLockState(ob::CursorLockMode::None);
        // Set before the scene manager is created, so that it finds the right kind of device from
        // its first frame.
        device->android = android;
        ob::GameObject* holder = ob::GameObject::Create("_TavikSceneManager");
        holder->AddComponent<Tavik_SceneManager>();
        Frame();
        EXPECT_EQ(ob::Input::GetCursorLockState(), android ? ob::CursorLockMode::Locked : ob::CursorLockMode::None)
            << (android ? "android" : "desktop");
        // Destroy takes effect with the following frame, which leaves no old manager beside the
        // one the next pass creates.
        ob::Destroy(holder);
        Frame();
    }
}

} // namespace
