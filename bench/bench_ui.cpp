// Interface costs for a 300-widget screen (30 labels, 20 images, 150 buttons in a scrolling list,
// 50 toggles, 40 sliders, 10 dropdowns) at 1280×720: the draw list built with nothing changed, with
// one label changing (a speed readout), with one needle turning, after a full relayout, and a whole
// engine frame with the interface in it.
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/HorizontalOrVerticalLayoutGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UISystem.h"
#include "support/AllocationCounter.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

using namespace ob;

// Runs the work the given number of times, timing each run on its own, and returns the sample at
// sorted index runs / 2, so a few slow runs hardly shift the result. Needs at least one run. The
// space is reserved up front to keep the sample list from growing between runs.
template <typename F> double MedianMicros(int runs, F&& work) {
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        auto begin = std::chrono::steady_clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    std::nth_element(samples.begin(), samples.begin() + runs / 2, samples.end());
    return samples[static_cast<size_t>(runs / 2)];
}

// Both anchors are the same point of the parent, so the size is the widget's full size rather than
// an addition to a stretched span, and the position is an offset from that point.
void Place(RectTransform* rect, Vector2 anchor, Vector2 position, Vector2 size) {
    rect->SetAnchors(anchor, anchor);
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(position);
}

RectTransform* RectOf(Component* c) { return RectTransform::Find(c->GetGameObject()); }

} // namespace

int main() {
    Engine engine;
    Input::SetScreenSize({1280.0f, 720.0f});
    Canvas* canvas = DefaultControls::CreateCanvas("Canvas", {1280.0f, 720.0f});
    Transform* root = canvas->GetTransform();
    // Counts only what the loops below create: 30 + 20 + 150 + 50 + 40 + 10 = 300. The scroll view
    // itself and the needle are left out.
    int widgets = 0;

    std::vector<Text*> labels;
    for (int i = 0; i < 30; ++i, ++widgets) {
        Text* t = DefaultControls::CreateText(root, fmt::format("Label {} — Метка", i), 16);
        // Six labels to a row from the top left corner: label 7 falls in column 1, row 1, at (250,
        // -50).
        Place(t->GetRectTransform(), {0, 1},
              {100.0f + 150.0f * static_cast<float>(i % 6), -20.0f - 30.0f * static_cast<float>(i / 6)}, {140, 28});
        labels.push_back(t);
    }
    std::vector<Image*> gauges;
    for (int i = 0; i < 20; ++i, ++widgets) {
        Image* image = DefaultControls::CreateImage(root, "Gauge", {0.2f, 0.6f, 1.0f, 0.8f});
        image->SetSprite(DefaultControls::StandardResources().knob);
        image->SetType(Image::Type::Filled);
        // Fill amounts run from 0.1 to 0.86, so each gauge is partly filled and has a shape of its
        // own.
        image->SetFillAmount(0.1f + 0.04f * static_cast<float>(i));
        Place(image->GetRectTransform(), {1, 0},
              {-60.0f - 70.0f * static_cast<float>(i % 10), 60.0f + 70.0f * static_cast<float>(i / 10)}, {60, 60});
        gauges.push_back(image);
    }
    ScrollRect* list = DefaultControls::CreateScrollView(root, "Map List");
    Place(RectOf(list), {0.5f, 0.5f}, {0, -60}, {320, 400});
    RectTransform* content = list->content.Get();
    // The column stacks the buttons and the fitter sizes the content to match. 150 rows of 30 with
    // 149 gaps of 4 come to 5096 units against a list 400 high, so most rows lie outside the view.
    auto* column = content->GetGameObject()->AddComponent<VerticalLayoutGroup>();
    column->SetSpacing(4);
    column->SetChildForceExpandHeight(false);
    content->GetGameObject()->AddComponent<ContentSizeFitter>()->SetVerticalFit(
        ContentSizeFitter::FitMode::PreferredSize);
    for (int i = 0; i < 150; ++i, ++widgets) {
        Button* b = DefaultControls::CreateButton(content->GetTransform(), fmt::format("Map {} / Карта {}", i, i));
        b->GetGameObject()->AddComponent<LayoutElement>()->SetPreferredHeight(30);
    }
    for (int i = 0; i < 50; ++i, ++widgets) {
        Toggle* t = DefaultControls::CreateToggle(root, fmt::format("Option {}", i));
        // Two columns filled row by row from the bottom left corner: option 3 lands at (270, 44).
        Place(RectOf(t), {0, 0},
              {100.0f + 170.0f * static_cast<float>(i % 2), 20.0f + 24.0f * static_cast<float>(i / 2)}, {160, 20});
    }
    for (int i = 0; i < 40; ++i, ++widgets) {
        Slider* s = DefaultControls::CreateSlider(root);
        Place(RectOf(s), {1, 1},
              {-100.0f - 170.0f * static_cast<float>(i % 2), -20.0f - 24.0f * static_cast<float>(i / 2)}, {160, 20});
        s->SetValue(static_cast<float>(i) / 40.0f);
    }
    for (int i = 0; i < 10; ++i, ++widgets) {
        Dropdown* d = DefaultControls::CreateDropdown(root, {"Low", "Medium", "High"});
        Place(RectOf(d), {0.5f, 1}, {-400.0f + 80.0f * static_cast<float>(i), -200.0f}, {75, 30});
    }
    Image* needle = DefaultControls::CreateImage(root, "Needle", {1, 0, 0, 1});
    Place(needle->GetRectTransform(), {0.5f, 0}, {0, 100}, {4, 80});
    // With the pivot at the middle of the lower edge, the rotation measured later swings the
    // needle about its base instead of its centre.
    needle->GetRectTransform()->SetPivot({0.5f, 0.0f});

    UISystem& ui = UISystem::Get();
    // Lets the new interface settle for ten frames, so the cost of first building it stays out of
    // the steady measurement.
    for (int i = 0; i < 10; ++i) {
        engine.Tick(1.0 / 60.0);
    }
    // The work common to the draw list measurements. Layout comes first because the draw list is
    // built from the rectangles it settles.
    auto build = [&] {
        ui.UpdateLayout();
        ui.BuildDrawList();
    };
    const int graphics = ui.LastStats().graphicsDrawn + ui.LastStats().graphicsCulled;
    const double steady = MedianMicros(500, build);
    // Copied rather than referenced, because later builds replace the last statistics and the
    // report needs those of the unchanged screen.
    const UISystem::Stats steadyStats = ui.LastStats();
    // One extra build after the 500 timed ones, so counting does not affect the timings.
    const long steadyAllocations = ob::test::CountAllocations(build);

    int frame = 0;
    // The time includes formatting the string and setting it. The number differs from the previous
    // one on every run, even at the wrap from 249 to 0, so no run repeats the same text.
    const double textChange = MedianMicros(500, [&] {
        labels[0]->SetText(fmt::format("{} km/h", frame++ % 250));
        build();
    });
    // The frame counter carries on from the text runs, starting at 500 % 270 = 230 degrees, and
    // the angle changes on every run.
    const double needleTurn = MedianMicros(500, [&] {
        needle->GetTransform()->SetLocalEulerAngles({0, 0, static_cast<float>(frame++ % 270)});
        build();
    });
    // The canvas is marked dirty inside the timed work; marked once outside, only the first run
    // would pay for the relayout.
    const double relayout = MedianMicros(200, [&] {
        canvas->SetLayoutDirty();
        build();
    });
    const double tick = MedianMicros(300, [&] { engine.Tick(1.0 / 60.0); });
    // Vertex and command counts describe the list as it stands after the last measurement, while
    // the drawn and clipped counts come from the steady one.
    const UIDrawList& drawList = ui.DrawList();

    fmt::print("{} widgets, {} graphics ({} drawn, {} clipped away), {} vertices, {} draw commands\n", widgets,
               graphics, steadyStats.graphicsDrawn, steadyStats.graphicsCulled, drawList.vertices.size(),
               drawList.commands.size());
    fmt::print("draw list, nothing changed: {:.1f} us ({} allocations)\n", steady, steadyAllocations);
    fmt::print("draw list, one label changed: {:.1f} us\n", textChange);
    fmt::print("draw list, one needle turned: {:.1f} us\n", needleTurn);
    fmt::print("draw list after a full relayout: {:.1f} us\n", relayout);
    fmt::print("engine frame with the interface: {:.1f} us\n", tick);
    // Only the steady and text change medians decide whether the goal is met; the other timings
    // and the allocation count are just reported.
    nlohmann::json result = {
        {"bench", "ui"},
        {"widgets", widgets},
        {"graphics", graphics},
        {"vertices", drawList.vertices.size()},
        {"commands", drawList.commands.size()},
        {"drawListSteadyMicros", steady},
        {"drawListSteadyAllocations", steadyAllocations},
        {"drawListTextChangeMicros", textChange},
        {"drawListNeedleMicros", needleTurn},
        {"relayoutMicros", relayout},
        {"frameMicros", tick},
        {"goal", {{"drawListSteadyMicros", "< 250"}, {"drawListTextChangeMicros", "< 300"}}},
        {"goalMet", steady < 250.0 && textChange < 300.0},
    };
    fmt::print("{}\n", result.dump());
    return 0;
}
