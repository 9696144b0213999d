/*
 * Presses dashboard buttons through OnClicked and reads the effect from the car, the quality
 * settings, the recorder, the button's image colour or the status box. Tests build a fresh
 * DashboardFixture, which spawns the player car, and take their buttons from its Button helper.
 * Where a result belongs to the button's start, such as its first colour, its lever or its hiding,
 * the test runs a frame before looking. Gear shifts take time, so those tests run 40 frames before
 * reading the gear. The last two tests drive the status box by real time and read its alpha at
 * chosen points of the clip.
 */
#include "DashboardFixture.h"

#include "platform/render/QualitySettings.h"
#include "platform/ui/Scrollbar.h"

#include <gtest/gtest.h>

namespace {

using Type = Tavik_UIDashboardButton::ButtonType;
using IndicatorsOn = Tavik_CarControllerV3::IndicatorsOn;
// Tints expected on a button's image while its switch is on or off. Off is an opaque dark grey, so
// an unlit button can still be seen.
const ob::Color On{1.0f, 1.0f, 1.0f, 1.0f};
const ob::Color Off{0.25f, 0.25f, 0.25f, 1.0f};

TEST(DashboardButtonTest, HeadlightsGoLowThenBothThenOffAndTheButtonIsLitWhileABeamIs) {
    DashboardFixture f;
    Tavik_UIDashboardButton* lights = f.Button(Type::Headlights);
    // The button has not been pressed yet; this frame lets it start and take its colour from the
    // car.
    f.Frames(1);
    EXPECT_EQ(f.ColourOf(lights), Off) << "checked when it starts";
    struct Step {
        bool low, high;
        ob::Color colour;
    };
    // The steps are one cycle, not separate cases: the car is not reset between presses, so low
    // alone, both beams and none must come in this order.
    for (const Step& expected : {Step{true, false, On}, Step{true, true, On}, Step{false, false, Off}}) {
        lights->OnClicked();
        EXPECT_EQ(f.car->lowBeamHeadLightsOn, expected.low);
        EXPECT_EQ(f.car->highBeamHeadLightsOn, expected.high);
        EXPECT_EQ(f.ColourOf(lights), expected.colour);
    }
}

TEST(DashboardButtonTest, QualityButtonsSetTheRenderersLowMediumAndHighLevels) {
    DashboardFixture f;
    // The button's type picks the level: Low gives 1, Med gives 3 and High gives 5, so levels 2
    // and 4 have no button here.
    for (auto [type, level] : {std::pair{Type::Low, 1}, std::pair{Type::Med, 3}, std::pair{Type::High, 5}}) {
        f.Button(type)->OnClicked();
        EXPECT_EQ(ob::QualitySettings::GetQualityLevel(), level);
    }
    // The level is not held by the fixture's car or canvas, so the 5 left by the last pass is put
    // back here.
    ob::QualitySettings::Reset();
}

TEST(DashboardButtonTest, AnIndicatorButtonTurnsItsStateOnOrOffAndHazardOverridesASide) {
    DashboardFixture f;
    Tavik_UIDashboardButton* left = f.Button(Type::LeftIndicator);
    Tavik_UIDashboardButton* right = f.Button(Type::RightIndicator);
    Tavik_UIDashboardButton* hazard = f.Button(Type::HazardLights);
    // The buttons to press in order, and the state the car must end in.
    struct Case {
        std::vector<Tavik_UIDashboardButton*> presses;
        IndicatorsOn result;
    };
    // A side pressed twice goes off, and so does hazard. Otherwise the last press wins: left then
    // hazard gives All, hazard then right gives Right.
    const std::vector<Case> cases{
        {{left}, IndicatorsOn::Left},          {{left, left}, IndicatorsOn::Off},
        {{left, hazard}, IndicatorsOn::All},   {{right, left}, IndicatorsOn::Left},
        {{hazard, hazard}, IndicatorsOn::Off}, {{hazard, right}, IndicatorsOn::Right},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // All cases share one car. Without this, the second case would start at Left from the
        // first, and its two presses would end at Left instead of Off.
        f.car->indicatorsOn = IndicatorsOn::Off;
        for (Tavik_UIDashboardButton* button : cases[i].presses) {
            button->OnClicked();
        }
        EXPECT_EQ(f.car->indicatorsOn, cases[i].result) << "case " << i;
    }
}

TEST(DashboardButtonTest, AssistButtonsToggleTheirSwitchAndShowItWhiteOrGrey) {
    DashboardFixture f;
    // The pointer to member lets one loop body read and write a different switch of the car for
    // each button type.
    struct Case {
        Type type;
        bool Tavik_CarControllerV3::*flag;
    };
    for (const Case& c :
         {Case{Type::ABS, &Tavik_CarControllerV3::ABS}, Case{Type::ESP, &Tavik_CarControllerV3::ESP},
          Case{Type::TCS, &Tavik_CarControllerV3::TCS}, Case{Type::SH, &Tavik_CarControllerV3::steeringHelper}}) {
        Tavik_UIDashboardButton* button = f.Button(c.type);
        // The switch is set directly and Check is called by hand, so the first colour comes from
        // reading the car and not from a click.
        f.car->*c.flag = true;
        button->Check();
        EXPECT_EQ(f.ColourOf(button), On) << static_cast<int>(c.type);
        button->OnClicked();
        EXPECT_FALSE(f.car->*c.flag);
        EXPECT_EQ(f.ColourOf(button), Off) << static_cast<int>(c.type);
        button->OnClicked();
        EXPECT_TRUE(f.car->*c.flag);
        EXPECT_EQ(f.ColourOf(button), On) << static_cast<int>(c.type);
    }
    // Check leaves the other kinds alone.
    Tavik_UIDashboardButton* start = f.Button(Type::Start);
    // A colour that is neither On nor Off, so a repaint by Check would show.
    start->GetGameObject()->GetComponent<ob::Image>()->SetColor({0.1f, 0.2f, 0.3f, 1.0f});
    start->Check();
    EXPECT_EQ(f.ColourOf(start), (ob::Color{0.1f, 0.2f, 0.3f, 1.0f}));
}

TEST(DashboardButtonTest, WithoutAPlayerCarButtonsOnlyReachTheRecorderAndCheckChangesNothing) {
    DashboardFixture f;
    Tavik_UIDashboardButton* abs = f.Button(Type::ABS);
    Tavik_UIDashboardButton* record = f.Button(Type::Record);
    Tavik_UIDashboardButton* replay = f.Button(Type::Replay);
    Tavik_UIDashboardButton* stop = f.Button(Type::Neutral);
    // Record, Replay and Neutral reach the recorder as one record, one play and one stop. Each
    // counter must read exactly 1, which also shows that no button triggers another's action.
    record->OnClicked();
    replay->OnClicked();
    stop->OnClicked();
    CountingRecorder* recorder = f.RecorderOf(f.car);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->records, 1);
    EXPECT_EQ(recorder->plays, 1);
    EXPECT_EQ(recorder->stops, 1);

    // The car object still exists after this, so its fields and its recorder's counters can be
    // read to show that the presses left them alone.
    Tavik::DeRegisterPlayerVehicle();
    // Mid grey differs from both On and Off, so a repaint in either state would be noticed.
    abs->GetGameObject()->GetComponent<ob::Image>()->SetColor({0.5f, 0.5f, 0.5f, 1.0f});
    const bool before = f.car->ABS;
    abs->OnClicked();
    EXPECT_EQ(f.car->ABS, before) << "no player car: nothing to switch";
    EXPECT_EQ(f.ColourOf(abs), (ob::Color{0.5f, 0.5f, 0.5f, 1.0f}));
    record->OnClicked();
    EXPECT_EQ(recorder->records, 1) << "the scene manager finds no recorder for no car";
}

TEST(DashboardButtonTest, EngineSirenAndGearButtonsActOnTheCar) {
    DashboardFixture f;
    // The Start button toggles the engine, so the press below stops it only because the car was
    // spawned with it running.
    ASSERT_TRUE(f.car->engineRunning);
    f.Button(Type::Start)->OnClicked();
    EXPECT_FALSE(f.car->engineRunning);
    Tavik_UIDashboardButton* siren = f.Button(Type::PoliceAudio);
    siren->OnClicked();
    EXPECT_TRUE(f.car->PoliceSoundActive);
    siren->OnClicked();
    EXPECT_FALSE(f.car->PoliceSoundActive);
    // The press only begins a shift: changingGear is true at once, while currentGear is read after
    // 40 frames have let the shift finish.
    f.Button(Type::GearUp)->OnClicked();
    EXPECT_TRUE(f.car->changingGear);
    f.Frames(40);
    EXPECT_EQ(f.car->currentGear, 1);
    f.Button(Type::GearDown)->OnClicked();
    f.Frames(40);
    EXPECT_EQ(f.car->currentGear, 0);
    // The light bar and bus doors are features no catalogue car carries yet: nothing happens.
    const float rpm = f.car->engineRPM;
    // No frame runs between reading rpm and comparing it, so only these two presses could make it
    // differ.
    f.Button(Type::PoliceFlares)->OnClicked();
    f.Button(Type::DoorOpenBus)->OnClicked();
    EXPECT_EQ(f.car->engineRPM, rpm);
}

TEST(DashboardButtonTest, TheGearLeverSelectsFirstNeutralOrReverseOnlyWhenItsRangeChanges) {
    DashboardFixture f;
    Tavik_UIDashboardButton* gear = f.Button(Type::Gear);
    // The lever must be a child of the button before the first frame, because the button looks for
    // it when it starts.
    ob::Scrollbar* lever = ob::DefaultControls::CreateScrollbar(gear->GetTransform(), "Lever");
    lever->SetDirection(ob::Scrollbar::Direction::BottomToTop);
    f.Frames(1);
    ASSERT_EQ(gear->gearSlider.Get(), lever) << "taken from under the button when it starts";

    struct Step {
        float value;
        int gearDirection;
        bool changes; // the lever acted (semi-automatic set again, NGear written)
        bool neutral;
        int direction; // after the shift
    };
    // Each row depends on the one before, since the lever acts only on leaving its range. Exactly
    // 0.5 is still neutral and 0.51 is reverse; gearDirection is 0 for first gear, 1 for neutral
    // and 2 for reverse.
    const std::vector<Step> steps{
        {0.3f, 1, true, true, 0},    // neutral
        {0.45f, 1, false, false, 0}, // same range: nothing
        {0.5f, 1, false, false, 0},  // still neutral's range
        {0.51f, 2, true, false, -1}, // reverse
        {0.9f, 2, false, false, -1}, // same range
        {0.0f, 0, true, false, 1},   // first gear
    };
    for (const Step& s : steps) {
        // Cleared so that a step that acts shows it.
        f.car->semiAutomaticGear = false;
        f.car->NGear = false;
        // Setting the value is enough to make the lever act, so the checks that follow need no
        // frame.
        lever->SetValue(s.value);
        EXPECT_EQ(gear->gearDirection, s.gearDirection) << s.value;
        EXPECT_EQ(f.car->semiAutomaticGear, s.changes) << s.value;
        EXPECT_EQ(f.car->NGear, s.neutral) << s.value;
        if (!s.changes) {
            continue;
        }
        f.car->NGear = s.neutral;
        // Time for the shift to finish. In a neutral step the direction column is not compared, as
        // only first gear and reverse set a direction to check.
        f.Frames(40);
        if (!s.neutral) {
            EXPECT_EQ(f.car->direction, s.direction) << s.value;
            EXPECT_EQ(f.car->currentGear, 0) << s.value;
        }
    }
}

TEST(DashboardButtonTest, TheScreenshotButtonShowsOnlyWhileTheStoredChoiceIsOne) {
    DashboardFixture f;
    Tavik_UIDashboardButton* hidden = f.Button(Type::TakeScreen);
    // The button tests the stored choice when it starts, so it hides itself during this frame.
    f.Frames(1);
    EXPECT_FALSE(hidden->GetGameObject()->ActiveSelf());
    ob::Prefs::SetInt(Tavik_UIDashboardButton::ScreenButtonKey, 1);
    hidden->GetGameObject()->SetActive(true);
    f.Frames(1);
    EXPECT_TRUE(hidden->GetGameObject()->ActiveSelf()) << "tested again when enabled";
    // Changing the stored choice does not hide a visible button by itself; it is read again on
    // enabling. The object is therefore switched off and on, and is already inactive when
    // SetActive(true) returns, without a frame.
    ob::Prefs::SetInt(Tavik_UIDashboardButton::ScreenButtonKey, 0);
    hidden->GetGameObject()->SetActive(false);
    hidden->GetGameObject()->SetActive(true);
    EXPECT_FALSE(hidden->GetGameObject()->ActiveSelf());
}

TEST(DashboardButtonTest, AStatusMessageShowsInTheLanguageAndRunsInRealTimeWhileTimeStands) {
    // visible is the time in seconds passed to ShowResultScreen. The DE case shows that a language
    // other than Russian gets the English text.
    struct Case {
        const char* language;
        float visible;
        const char* shown;
    };
    // The clip itself takes 1.4 s; a message held longer stays at full strength that much longer.
    for (const Case& c : {Case{"RU", 0.4f, "Запись сохранена"}, Case{"EN", 3.0f, "Recording saved"},
                          Case{"DE", 5.0f, "Recording saved"}}) {
        DashboardFixture f;
        GameState::Settings().Language = c.language;
        Tavik_UIDashboardButton* box = f.Button(Type::TakeScreen);
        f.Frames(1);
        ASSERT_FALSE(box->GetGameObject()->ActiveSelf()) << "a hidden screenshot button still shows messages";
        // With game time stopped, the message can only advance by real time. The fixture's
        // destructor sets the scale back to 1 before the next case builds its own.
        ob::Time::SetTimeScale(0.0f);
        box->ShowResultScreen("Запись сохранена", "Recording saved", c.visible);
        EXPECT_EQ(f.statusText->GetText(), c.shown);
        // The first 0.4 s of the requested time adds no hold: 0.4 gives 0, 3.0 gives 2.6 and 5.0
        // gives 4.6 extra seconds.
        const float hold = std::max(c.visible - 0.4f, 0.0f);
        // At 0.6 s the clip is past its fade-in, which ends at 0.2 s, and before its fade-out at 1
        // s.
        f.RealSeconds(0.6f);
        EXPECT_FLOAT_EQ(f.statusGroup->alpha, 1.0f) << c.language;
        // Now at 0.9 s plus the hold, just before the fade-out. For 3.0 that is 3.5 s, with the
        // fade starting at 3.6 s.
        f.RealSeconds(0.3f + hold);
        EXPECT_FLOAT_EQ(f.statusGroup->alpha, 1.0f) << c.language << ": still held";
        // Now at 1.6 s plus the hold, past the end at 1.4 s plus the hold. For 3.0 that is 4.2 s
        // against 4.0 s.
        f.RealSeconds(0.7f);
        EXPECT_FLOAT_EQ(f.statusGroup->alpha, 0.0f) << c.language << ": run to its end";
        UnscaledTimeAnimationController* controller = AnimationControllerProvider::AnimationController();
        f.RealSeconds(0.1f);
        EXPECT_FALSE(controller->HasActiveAnimation(f.status));
        EXPECT_EQ(ob::Time::TimeScale(), 0.0f);
    }
}

TEST(DashboardButtonTest, AStatusMessageShownAgainStartsOverFromTheBeginning) {
    DashboardFixture f;
    Tavik_UIDashboardButton* box = f.Button(Type::Start);
    box->ShowResultScreen("а", "a", 0.4f);
    // With 0.4 there is no extra hold, so 1.2 s falls halfway through the fade from 1 s to 1.4 s.
    f.RealSeconds(1.2f);
    EXPECT_LT(f.statusGroup->alpha, 1.0f) << "fading out";
    box->ShowResultScreen("б", "b", 0.4f);
    // Had the first run continued, it would be at 1.8 s and faded to 0; full alpha shows that the
    // clip started over.
    f.RealSeconds(0.6f);
    EXPECT_FLOAT_EQ(f.statusGroup->alpha, 1.0f);
    EXPECT_EQ(f.statusText->GetText(), "б");
}

} // namespace
