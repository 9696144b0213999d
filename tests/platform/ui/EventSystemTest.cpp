/*
 * Drives simulated mouse and touch input through the UI event system and checks which objects hear
 * of it, in what order and under which pointer id. A test builds a canvas, places controls on it,
 * runs a frame, injects input and then compares the lines or counters that the handlers left
 * behind. Recorder and the EventTrigger listeners append to a vector that lives in the test body,
 * so that vector has to outlive the events. In the expected lines the left mouse button is pointer
 * -1, the right one -2, and fingers are 0 and 1.
 */
#include "UITestSupport.h"

#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/CanvasScaler.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/EventTrigger.h"
#include "platform/ui/Image.h"
#include "platform/ui/Mask.h"

#include "support/LogCapture.h"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

namespace ob::test {
namespace {

using EventSystemTest = UIFixture;

// Writes every pointer event it gets, with the pointer id, to a shared log.
class Recorder final : public Behaviour,
                       public IPointerEnterHandler,
                       public IPointerExitHandler,
                       public IPointerDownHandler,
                       public IPointerUpHandler,
                       public IPointerClickHandler,
                       public IBeginDragHandler,
                       public IDragHandler,
                       public IEndDragHandler,
                       public IScrollHandler {
    OB_COMPONENT(Recorder)

    std::vector<std::string>* log = nullptr;

    // Joins object name, event and pointer id into a line such as "Upper down -1", so the names
    // given to the created controls are part of the expected strings. The log pointer is used
    // unchecked and must be set before the first event arrives.
    void Write(const char* what, const PointerEventData& e) {
        log->push_back(fmt::format("{} {} {}", GetName(), what, e.pointerId));
    }
    void OnPointerEnter(PointerEventData& e) override { Write("enter", e); }
    void OnPointerExit(PointerEventData& e) override { Write("exit", e); }
    void OnPointerDown(PointerEventData& e) override { Write("down", e); }
    void OnPointerUp(PointerEventData& e) override { Write("up", e); }
    void OnPointerClick(PointerEventData& e) override { Write("click", e); }
    // Handling the drag events makes the recorder's object a drag target as well, which is why a
    // finger sliding off the brake pedal logs begin, drag and end there.
    void OnBeginDrag(PointerEventData& e) override { Write("begin", e); }
    void OnDrag(PointerEventData& e) override { Write("drag", e); }
    void OnEndDrag(PointerEventData& e) override { Write("end", e); }
    void OnScroll(PointerEventData& e) override { Write("scroll", e); }
};

// What a case may alter. The pointers own nothing: the test destroys the canvases, and the images
// below them, when the case ends.
struct Scene {
    Canvas* canvas = nullptr;
    Image* lower = nullptr;
    Image* upper = nullptr;
};

struct HitCase {
    const char* name;
    // Runs after the images have their recorders and before the frame that precedes the press, so
    // a change is in effect when the press is resolved.
    std::function<void(UIFixture&, Scene&)> change;
    // Who gets the click at the overlap, "" for nobody.
    const char* winner;
};

// Lower covers x 300..500 and y 200..400, Upper covers x 350..450 and y 250..350, so the press at
// (400,300) lies inside both. Unchanged, the later sibling Upper wins; a case then alters one
// thing and names who should get the press instead.
TEST_F(EventSystemTest, PressGoesToTheTopmostTarget) {
    const HitCase cases[] = {
        {"later sibling is on top", [](UIFixture&, Scene&) {}, "Upper"},
        {"sibling order changed", [](UIFixture&, Scene& s) { s.upper->GetTransform()->SetAsFirstSibling(); }, "Lower"},
        {"not a raycast target", [](UIFixture&, Scene& s) { s.upper->raycastTarget = false; }, "Lower"},
        {"inactive", [](UIFixture&, Scene& s) { s.upper->GetGameObject()->SetActive(false); }, "Lower"},
        {"graphic disabled", [](UIFixture&, Scene& s) { s.upper->SetEnabled(false); }, "Lower"},
        {"group lets events through",
         [](UIFixture&, Scene& s) { s.upper->GetGameObject()->AddComponent<CanvasGroup>()->blocksRaycasts = false; },
         "Lower"},
        {"transparent group still blocks",
         [](UIFixture&, Scene& s) { s.upper->GetGameObject()->AddComponent<CanvasGroup>()->alpha = 0.0f; }, "Upper"},
        {"parent group blocking nothing",
         [](UIFixture&, Scene& s) { s.canvas->GetGameObject()->AddComponent<CanvasGroup>()->blocksRaycasts = false; },
         ""},
        {"a child group cannot undo it without ignoring its parents",
         [](UIFixture&, Scene& s) {
             // The canvas's group takes both images out of raycasting. Lower's own group ignores
             // its parents and so escapes that, while Upper stays under the canvas's group and
             // lets the press through to Lower.
             s.canvas->GetGameObject()->AddComponent<CanvasGroup>()->blocksRaycasts = false;
             auto* own = s.lower->GetGameObject()->AddComponent<CanvasGroup>();
             own->ignoreParentGroups = true;
         },
         "Lower"},
        {"clipped away by a mask",
         [](UIFixture& f, Scene& s) {
             // The clip rectangle spans 75..125 on both axes, far from the press at (400,300).
             // Once Upper is its child, the press falls outside the mask and must not reach Upper,
             // although Upper is still active and a raycast target.
             RectTransform* clip = DefaultControls::CreateUIObject("Clip", s.canvas->GetTransform());
             f.Place(clip, {100, 100}, {50, 50});
             clip->GetGameObject()->AddComponent<RectMask2D>();
             RectTransform* upper = RectTransform::Find(s.upper->GetGameObject());
             upper->GetTransform()->SetParent(clip->GetTransform());
         },
         "Lower"},
        {"another canvas sorted above",
         [](UIFixture& f, Scene& s) {
             // Cover lies exactly over Upper but on a canvas of order 5. Raising the first canvas
             // to 10 puts Upper back in front, which shows that the sorting order decides between
             // canvases, not the order of creation.
             Canvas* top = f.MakeCanvas("Top", 5);
             Image* cover = DefaultControls::CreateImage(top->GetTransform(), "Cover");
             f.Place(cover->GetRectTransform(), {400, 300}, {100, 100});
             auto* r = cover->GetGameObject()->AddComponent<Recorder>();
             // Cover borrows the log from Upper's recorder because the case's vector is not
             // visible inside this lambda. It relies on the recorders having been added before the
             // change runs.
             r->log = s.upper->GetGameObject()->GetComponent<Recorder>()->log;
             // The first canvas goes higher still.
             s.canvas->sortingOrder = 10;
         },
         "Upper"},
        {"another canvas above, first one lower",
         [](UIFixture& f, Scene& s) {
             // The same cover at order 5, but the first canvas keeps the order it was made with,
             // so Cover gets the press.
             Canvas* top = f.MakeCanvas("Top", 5);
             Image* cover = DefaultControls::CreateImage(top->GetTransform(), "Cover");
             f.Place(cover->GetRectTransform(), {400, 300}, {100, 100});
             auto* r = cover->GetGameObject()->AddComponent<Recorder>();
             r->log = s.upper->GetGameObject()->GetComponent<Recorder>()->log;
         },
         "Cover"},
        {"canvas raycaster off",
         [](UIFixture&, Scene& s) { s.canvas->GetGameObject()->AddComponent<GraphicRaycaster>()->SetEnabled(false); },
         ""},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, so that lines from an earlier case cannot satisfy this one.
        std::vector<std::string> log;
        Scene s;
        s.canvas = MakeCanvas();
        s.lower = DefaultControls::CreateImage(s.canvas->GetTransform(), "Lower");
        s.upper = DefaultControls::CreateImage(s.canvas->GetTransform(), "Upper");
        Place(s.lower->GetRectTransform(), {400, 300}, {200, 200});
        Place(s.upper->GetRectTransform(), {400, 300}, {100, 100});
        for (Image* image : {s.lower, s.upper}) {
            image->GetGameObject()->AddComponent<Recorder>()->log = &log;
        }
        // Has to come after the recorders are attached, since some changes read Upper's log
        // pointer.
        c.change(*this, s);
        Frame();
        Press({400, 300});
        // An empty winner becomes an empty expected string, which matches only when no down line
        // was logged. For "Lower" the string is "Lower down -1".
        std::string expected = *c.winner ? fmt::format("{} down -1", c.winner) : "";
        std::string got;
        // Hovering logs enter lines too, so only down lines count. If there were several, the last
        // one would be kept.
        for (const std::string& line : log) {
            if (line.find(" down ") != std::string::npos) {
                got = line;
            }
        }
        EXPECT_EQ(got, expected);
        // Lets go of the button while the objects still exist, so the next case starts with a
        // fresh press.
        Release();
        // Both references are taken before anything is destroyed. When the lookup finds the
        // scene's own canvas, both name the same object, hence the check before each destroy.
        for (const Ref<Canvas>& canvas : {Ref<Canvas>(s.canvas), Ref<Canvas>(FindObjectOfType<Canvas>())}) {
            if (canvas) {
                DestroyImmediate(canvas->GetGameObject());
            }
        }
        // Removes the canvases that remain. A leftover such as "Top" would still take part in the
        // next case's raycast and could cover its images.
        for (Canvas* left : FindObjectsOfType<Canvas>(true)) {
            DestroyImmediate(left->GetGameObject());
        }
    }
}

// The panel spans x 300..500 and y 200..400. The knob's position is relative to the panel's
// lower-left corner, so (100,100) puts its centre at (400,300) and it covers 380..420 by 280..320.
// That makes (350,300) panel only, (400,300) the knob, and (10,10) neither.
TEST_F(EventSystemTest, PointerEventsComeInOrder) {
    std::vector<std::string> log;
    Canvas* canvas = MakeCanvas();
    Image* panel = DefaultControls::CreateImage(canvas->GetTransform(), "Panel");
    Place(panel->GetRectTransform(), {400, 300}, {200, 200});
    Image* knob = DefaultControls::CreateImage(panel->GetTransform(), "Knob");
    Place(knob->GetRectTransform(), {100, 100}, {40, 40});
    panel->GetGameObject()->AddComponent<Recorder>()->log = &log;
    knob->GetGameObject()->AddComponent<Recorder>()->log = &log;

    struct Step {
        std::function<void()> act;
        // Compared as a whole list, so an extra event or a different order fails as well as a
        // missing one.
        std::vector<std::string> events;
    };
    // The steps form one continuous story: each starts from the pointer position and button state
    // the previous one left, so removing or reordering one changes what the later ones should log.
    // The move to (402,302), for example, stays on the pressed knob and is too short to begin a
    // drag, so it logs nothing.
    const Step steps[] = {
        {[] {
             Input::InjectMouseMove({350, 300});
         },
         {"Panel enter -1"}},
        // Entering a child enters it only; its parent stays entered.
        {[] {
             Input::InjectMouseMove({400, 300});
         },
         {"Knob enter -1"}},
        {[] { Input::InjectMouseButton(0, true); }, {"Knob down -1"}},
        {[] { Input::InjectMouseButton(0, false); }, {"Knob up -1", "Knob click -1"}},
        // Down bubbles to the nearest handler, which is the knob itself here; the scroll too.
        {[] {
             Input::InjectMouseScroll({0, 1});
         },
         {"Knob scroll -1"}},
        {[] {
             Input::InjectMouseMove({350, 300});
         },
         {"Knob exit -1"}},
        {[] {
             Input::InjectMouseMove({10, 10});
         },
         {"Panel exit -1"}},
        // Press inside, release outside: up but no click. Presses are handled before moves, and
        // enter goes from the object hit up to its parents.
        {[] {
             Input::InjectMouseButton(0, true, {400, 300});
         },
         {"Knob down -1", "Knob enter -1", "Panel enter -1"}},
        {[] {
             Input::InjectMouseMove({402, 302});
         },
         {}},
        {[] {
             Input::InjectMouseButton(0, false, {10, 10});
         },
         {"Knob up -1", "Knob exit -1", "Panel exit -1"}},
        // A right click is a click of another pointer; hovering is the left pointer's.
        {[] {
             Input::InjectMouseButton(1, true, {350, 300});
             Input::InjectMouseButton(1, false);
         },
         {"Panel enter -1", "Panel down -2", "Panel up -2", "Panel click -2"}},
    };
    Frame();
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        // Cleared before acting, so a step sees only its own events and the first one nothing from
        // the frame run before the loop.
        log.clear();
        step.act();
        Frame();
        EXPECT_EQ(log, step.events);
    }
}

// Follows one press through the drag threshold. The move to x 405 is 5 px from the press and logs
// nothing; the move to x 415 is 15 px away and logs begin and the first drag in the same frame,
// both at the new position.
TEST_F(EventSystemTest, DragStartsPastTheThreshold) {
    Canvas* canvas = MakeCanvas();
    Image* pad = DefaultControls::CreateImage(canvas->GetTransform(), "Pad");
    Place(pad->GetRectTransform(), {400, 300}, {300, 300});
    auto* trigger = pad->GetGameObject()->AddComponent<EventTrigger>();
    std::vector<std::string> log;
    // Only the first row spells out std::pair: the element type is deduced from it, and the braced
    // rows after it are converted to that type.
    for (auto [type, name] : {std::pair{EventTriggerType::PointerDown, "down"},
                              {EventTriggerType::BeginDrag, "begin"},
                              {EventTriggerType::Drag, "drag"},
                              {EventTriggerType::EndDrag, "end"},
                              {EventTriggerType::PointerUp, "up"},
                              {EventTriggerType::PointerClick, "click"}}) {
        // Each listener keeps its own copy of the name, because the loop variables end with their
        // iteration while the listeners fire later. The log is held by reference. Positions are
        // rounded to whole pixels.
        trigger->AddListener(type, [&log, name = std::string(name)](PointerEventData& e) {
            log.push_back(fmt::format("{} {} ({:.0f},{:.0f})", name, e.pointerId, e.position.x, e.position.y));
        });
    }
    Frame();
    Press({400, 300});
    Input::InjectMouseMove({405, 300});
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"down -1 (400,300)"})) << "5 px is under the 10 px threshold";
    Input::InjectMouseMove({415, 300});
    Frame();
    Input::InjectMouseMove({430, 310});
    Frame();
    Release();
    // The object that was dragged took the press too, so the release over it still clicks (a drag
    // that starts on another object cancels the click: see the scroll view).
    EXPECT_EQ(log, (std::vector<std::string>{"down -1 (400,300)", "begin -1 (415,300)", "drag -1 (415,300)",
                                             "drag -1 (430,310)", "up -1 (430,310)", "click -1 (430,310)",
                                             "end -1 (430,310)"}));
    // Entries added later get the events too.
    int clicks = 0;
    // The entry is connected after the trigger has already delivered events, so the single click
    // checks that the trigger looks up its entries at the time of the event.
    trigger->AddEntry(EventTriggerType::PointerClick).callback.Connect([&](BaseEventData&) { ++clicks; });
    Click({400, 300});
    EXPECT_EQ(clicks, 1);
}

// The game's on-screen pedals: two fingers on two controls at once, each with its own pointer.
TEST_F(EventSystemTest, FingersPressTheirOwnTargets) {
    // The expected ids are 0 and 1, not the injected finger ids 11 and 22. The brake finger
    // remains pointer 1 after the throttle finger has lifted; moving it down to 0 would split its
    // events over two pointers.
    std::vector<std::string> log;
    Canvas* canvas = MakeCanvas();
    Image* brake = DefaultControls::CreateImage(canvas->GetTransform(), "Brake");
    Image* throttle = DefaultControls::CreateImage(canvas->GetTransform(), "Throttle");
    Place(brake->GetRectTransform(), {100, 100}, {100, 100});
    Place(throttle->GetRectTransform(), {700, 100}, {100, 100});
    brake->GetGameObject()->AddComponent<Recorder>()->log = &log;
    throttle->GetGameObject()->AddComponent<Recorder>()->log = &log;
    Frame();
    Input::InjectTouch(11, TouchPhase::Began, {700, 100});
    Frame();
    Input::InjectTouch(22, TouchPhase::Began, {100, 100});
    Frame();
    // Both fingers are down here, so the answer has to be kept separately for each pointer.
    EXPECT_TRUE(UISystem::Get().Events().IsPointerOverGameObject(0));
    EXPECT_TRUE(UISystem::Get().Events().IsPointerOverGameObject(1));
    Input::InjectTouch(11, TouchPhase::Ended, {700, 100});
    Frame();
    // The brake pedal spans y 50..150, so y 300 is off it, and the 200 px slide is also past the
    // drag threshold. One move therefore logs exit, begin and drag, and they still go to the
    // pressed pedal.
    Input::InjectTouch(22, TouchPhase::Moved, {100, 300});
    Frame();
    Input::InjectTouch(22, TouchPhase::Canceled, {100, 300});
    Frame();
    // The brake finger slides off its pedal (a drag) and is cancelled there: no click.
    EXPECT_EQ(log, (std::vector<std::string>{"Throttle enter 0", "Throttle down 0", "Brake enter 1", "Brake down 1",
                                             "Throttle up 0", "Throttle click 0", "Throttle exit 0", "Brake exit 1",
                                             "Brake begin 1", "Brake drag 1", "Brake up 1", "Brake end 1"}));
    EXPECT_FALSE(UISystem::Get().Events().IsPointerOverGameObject(1));
}

TEST_F(EventSystemTest, ButtonsClickOnlyWhileInteractable) {
    Canvas* canvas = MakeCanvas();
    Button* button = DefaultControls::CreateButton(canvas->GetTransform(), "Go");
    Place(button->GetGameObject()->GetComponent<RectTransform>(), {400, 300}, {160, 30});
    int clicks = 0;
    button->onClick.Connect([&] { ++clicks; });
    Frame();
    // The label is hit and the click goes up to the button, which becomes the selection.
    Click({400, 300});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(UISystem::Get().Events().GetCurrentSelectedGameObject(), button->GetGameObject());
    // The button is 30 high and spans y 285..315, so y 320 misses it by 5 px. Clicking empty space
    // also clears the selection.
    Click({400, 300 + 20});
    EXPECT_EQ(clicks, 1) << "outside";
    EXPECT_EQ(UISystem::Get().Events().GetCurrentSelectedGameObject(), nullptr);

    // The group sits on the canvas, not on the button, so this checks that being non-interactable
    // reaches the controls below.
    CanvasGroup* group = canvas->GetGameObject()->AddComponent<CanvasGroup>();
    group->interactable = false;
    Click({400, 300});
    EXPECT_EQ(clicks, 1);
    Frame();
    EXPECT_EQ(button->CurrentSelectionState(), Selectable::SelectionState::Disabled);
    Image* image = button->GetGameObject()->GetComponent<Image>();
    // The tint fades over time, so several frames pass before its alpha is compared with the
    // disabled colour.
    for (int i = 0; i < 10; ++i) {
        Frame();
    }
    EXPECT_NEAR(image->GetTint().a, button->colors.disabledColor.a, 1e-4f) << "the tint faded to disabled";
    // The group is enabled again first, so only the button's own flag can be what refuses the last
    // click.
    group->interactable = true;
    button->SetInteractable(false);
    Click({400, 300});
    EXPECT_EQ(clicks, 1);
}

TEST_F(EventSystemTest, FailingHandlerIsLoggedAndOthersStillRun) {
    // Set up before the click, so it is in place when the handler's exception is logged.
    LogCapture logs;
    Canvas* canvas = MakeCanvas();
    Button* button = DefaultControls::CreateButton(canvas->GetTransform(), "Go");
    Place(button->GetGameObject()->GetComponent<RectTransform>(), {400, 300}, {160, 30});
    auto* trigger = button->GetGameObject()->AddComponent<EventTrigger>();
    // The trigger shares the button's object, so one click reaches both. The exception must end as
    // an error log entry and must not keep the button's onClick from running.
    trigger->AddListener(EventTriggerType::PointerClick, [](PointerEventData&) { throw std::runtime_error("boom"); });
    int clicks = 0;
    button->onClick.Connect([&] { ++clicks; });
    Frame();
    Click({400, 300});
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(logs.Contains("boom", LogLevel::Error));
}

} // namespace
} // namespace ob::test
