/*
 * Registers the dashboard component types by name together with the fields that can be set on
 * them. Each type goes through RegisterOnce, which hands back the new registry entry, or null when
 * the name is already known; the fields are chained onto that entry only in the first case. A
 * second call to RegisterDashboardComponents therefore changes nothing, and a type registered
 * earlier under one of these names keeps the fields it has.
 */
#include "vehicle/dashboard/DashboardSetup.h"

#include "core/invisibleButton.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/Scrollbar.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "vehicle/dashboard/Tavik_DashboardColors.h"
#include "vehicle/dashboard/Tavik_DashboardInputs.h"
#include "vehicle/dashboard/Tavik_DashboardObjects.h"
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"
#include "vehicle/dashboard/Tavik_UIDashboardDisplay.h"

namespace {
// The check is by name alone, not by T, so of two types sharing a name only the first is
// registered. The pointer is the address of the entry that Register returns by reference, so the
// caller has nothing to free.
template <typename T> ob::ComponentRegistry::TypeInfo* RegisterOnce(const char* name) {
    return ob::ComponentRegistry::Find(name) == nullptr ? &ob::ComponentRegistry::Register<T>(name) : nullptr;
}
} // namespace

void RegisterDashboardComponents() {
    if (auto* button = RegisterOnce<Tavik_UIDashboardButton>("Tavik_UIDashboardButton")) {
        // Each key repeats the member's spelling, down to the leading underscore. The key is a
        // separate string that the compiler does not check against the member, so a rename has to
        // be carried through by hand.
        button->Field("_buttonType", &Tavik_UIDashboardButton::_buttonType)
            .Field("gearSlider", &Tavik_UIDashboardButton::gearSlider)
            .Field("gearDirection", &Tavik_UIDashboardButton::gearDirection)
            .Field("watermark", &Tavik_UIDashboardButton::watermark)
            .Field("ScreenStatus", &Tavik_UIDashboardButton::ScreenStatus)
            .Field("ScreenStatusText", &Tavik_UIDashboardButton::ScreenStatusText)
            .Field("InvisibleButton", &Tavik_UIDashboardButton::InvisibleButton);
    }
    if (auto* display = RegisterOnce<Tavik_UIDashboardDisplay>("Tavik_UIDashboardDisplay")) {
        // Field is called through the pointer once and then chained on what it returns, so the
        // whole statement has to stay inside the null check.
        display->Field("displayType", &Tavik_UIDashboardDisplay::displayType)
            .Field("topButtons", &Tavik_UIDashboardDisplay::topButtons)
            .Field("controllerButtons", &Tavik_UIDashboardDisplay::controllerButtons)
            .Field("gauges", &Tavik_UIDashboardDisplay::gauges)
            .Field("customizationMenu", &Tavik_UIDashboardDisplay::customizationMenu)
            .Field("RPMLabel", &Tavik_UIDashboardDisplay::RPMLabel)
            .Field("KMHLabel", &Tavik_UIDashboardDisplay::KMHLabel)
            .Field("GearLabel", &Tavik_UIDashboardDisplay::GearLabel)
            .Field("recordingLabel", &Tavik_UIDashboardDisplay::recordingLabel)
            .Field("ABS", &Tavik_UIDashboardDisplay::ABS)
            .Field("ESP", &Tavik_UIDashboardDisplay::ESP)
            .Field("Park", &Tavik_UIDashboardDisplay::Park)
            .Field("Headlights", &Tavik_UIDashboardDisplay::Headlights)
            .Field("leftIndicator", &Tavik_UIDashboardDisplay::leftIndicator)
            .Field("rightIndicator", &Tavik_UIDashboardDisplay::rightIndicator)
            .Field("heatIndicator", &Tavik_UIDashboardDisplay::heatIndicator)
            .Field("fuelIndicator", &Tavik_UIDashboardDisplay::fuelIndicator)
            .Field("rpmIndicator", &Tavik_UIDashboardDisplay::rpmIndicator)
            .Field("mobileControllers", &Tavik_UIDashboardDisplay::mobileControllers);
    }
    if (auto* inputs = RegisterOnce<Tavik_DashboardInputs>("Tavik_DashboardInputs")) {
        // Upper and lower case differ between NOSGauge and NoSNeedle, and the keys follow the
        // members exactly.
        inputs->Field("RPMNeedle", &Tavik_DashboardInputs::RPMNeedle)
            .Field("KMHNeedle", &Tavik_DashboardInputs::KMHNeedle)
            .Field("turboGauge", &Tavik_DashboardInputs::turboGauge)
            .Field("turboNeedle", &Tavik_DashboardInputs::turboNeedle)
            .Field("NOSGauge", &Tavik_DashboardInputs::NOSGauge)
            .Field("NoSNeedle", &Tavik_DashboardInputs::NoSNeedle)
            .Field("heatGauge", &Tavik_DashboardInputs::heatGauge)
            .Field("heatNeedle", &Tavik_DashboardInputs::heatNeedle)
            .Field("fuelGauge", &Tavik_DashboardInputs::fuelGauge)
            .Field("fuelNeedle", &Tavik_DashboardInputs::fuelNeedle);
    }
    // No fields to add, so the result is dropped and a null needs no check.
    RegisterOnce<Tavik_DashboardObjects>("Tavik_DashboardObjects");
    if (auto* colors = RegisterOnce<Tavik_DashboardColors>("Tavik_DashboardColors")) {
        colors->Field("red", &Tavik_DashboardColors::red)
            .Field("green", &Tavik_DashboardColors::green)
            .Field("blue", &Tavik_DashboardColors::blue);
    }
}
