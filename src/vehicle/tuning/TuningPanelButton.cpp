/*
 * Toggles the tuning panel on the widgets' own active flag, so no second open state can drift from
 * it. Opening shows the widgets, then tells the manager; closing asks the manager's axle flags
 * first and may leave the panel up.
 */
#include "vehicle/tuning/TuningPanelButton.h"

#include "platform/core/GameObject.h"
#include "vehicle/tuning/CarSettingsManager.h"

bool TuningPanelButton::IsOpen() const {
    const ob::GameObject* widgets = panel.Get();
    return widgets != nullptr && widgets->ActiveSelf();
}

void TuningPanelButton::OnClicked() {
    if (IsOpen()) {
        FastClose();
    } else {
        Open();
    }
}

void TuningPanelButton::Open() {
    if (ob::GameObject* widgets = panel.Get()) {
        widgets->SetActive(true);
    }
    if (CarSettingsManager* manager = settings.Get()) {
        manager->OpenMenu();
    }
}

bool TuningPanelButton::FastClose() {
    // A panel already closed counts as closed well, and nothing is saved again.
    if (!IsOpen()) {
        return true;
    }
    if (CarSettingsManager* manager = settings.Get()) {
        // The refusal returns before SaveValues, so a choice without a driven axle is not stored
        // from here.
        if (!manager->Front && !manager->Rear) {
            manager->Message(NoDriveRu, NoDriveEn);
            manager->ResetRideWheel();
            return false;
        }
        manager->SaveValues();
    }
    panel->SetActive(false);
    return true;
}
