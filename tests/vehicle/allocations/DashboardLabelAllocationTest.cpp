/*
 * Verifies that refreshing a dashboard whose displayed numbers have not changed allocates nothing
 * and leaves the label text in place. A refresh is two calls in a fixed order: the inputs read the
 * car, then the display writes the labels.
 */
#include "support/AllocationCounter.h"
#include "vehicle/dashboard/DashboardFixture.h"

#include "vehicle/dashboard/Tavik_DashboardInputs.h"
#include "vehicle/dashboard/Tavik_UIDashboardDisplay.h"

#include <gtest/gtest.h>

namespace {

TEST(DashboardLabelAllocationTest, UnchangedLabelsAllocateNothingAndKeepTheirText) {
    DashboardFixture f;
    ob::GameObject* hud = f.canvas->GetGameObject();
    auto* inputs = hud->AddComponent<Tavik_DashboardInputs>();
    auto* display = hud->AddComponent<Tavik_UIDashboardDisplay>();
    display->RPMLabel = ob::DefaultControls::CreateText(f.canvas->GetTransform(), "", 14, "RPM");
    display->KMHLabel = ob::DefaultControls::CreateText(f.canvas->GetTransform(), "", 14, "KMH");
    display->GearLabel = ob::DefaultControls::CreateText(f.canvas->GetTransform(), "", 14, "Gear");
    display->recordingLabel = ob::DefaultControls::CreateText(f.canvas->GetTransform(), "", 14, "Recording");
    display->rpmIndicator = ob::DefaultControls::CreateImage(f.canvas->GetTransform(), "Rpm");
    f.car->speed = 87.3f;
    f.car->engineRPM = 4321.0f;
    // The gear counts from zero, so 2 in forward direction is shown as "3".
    f.car->currentGear = 2;
    f.car->direction = 1;
    f.car->changingGear = false;
    f.car->NGear = false;
    inputs->Update();
    display->LateUpdate();
    ASSERT_EQ(display->KMHLabel->GetText(), "87");
    ASSERT_EQ(display->RPMLabel->GetText(), "4321");
    ASSERT_EQ(display->GearLabel->GetText(), "3");
    // Remembers where the characters live, since a replaced buffer could hold equal text and pass
    // a plain string comparison.
    const char* shown = display->KMHLabel->GetText().data();

    // Values that round to the same numbers: nothing to write.
    f.car->speed = 86.8f;
    // 86.8 still shows as 87 and 4320.6 as 4321; cutting off the decimals would give 86 and 4320
    // and force a write.
    f.car->engineRPM = 4320.6f;
    const long allocations = ob::test::CountAllocations([&] {
        for (int i = 0; i < 10; ++i) {
            inputs->Update();
            display->LateUpdate();
        }
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(display->KMHLabel->GetText().data(), shown) << "the label's text was not replaced";

    // A label that never changed again would pass the checks above, so a real change must still
    // get through.
    f.car->speed = 88.0f;
    inputs->Update();
    display->LateUpdate();
    EXPECT_EQ(display->KMHLabel->GetText(), "88");
}

} // namespace
