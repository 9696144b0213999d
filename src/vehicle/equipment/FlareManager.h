#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <vector>

class FlareByDistance;

// A police car's roof light bar: while on, it lights its lamps one after another (the chase), each
// for switchInterval seconds of game time. The recorder reads and writes Active with every sample,
// so a replay switches the bar by writing the field.
class FlareManager final : public ob::Behaviour {
    OB_COMPONENT(FlareManager)

    FlareManager() = default;

    // Authored.
    std::vector<ob::Ref<FlareByDistance>> flares; // the lamps, in chase order
    float switchInterval = 0.25f;                 // seconds each lamp stays lit

    // Running.
    bool Active = false;             // the bar is switched on
    bool Broken = false;             // the bar was torn off; it never lights again
    bool _Active = false;            // the value of Active last acted on
    ob::RoutineHandle flareSequence; // the running chase (none while stopped)
    int litIndex = -1;               // the lamp the chase lit last, -1 while stopped

    // Toggles Active and starts or stops the bar at once (the dashboard button, the AI police mode).
    void ChangeState();
    // Nothing when Broken; otherwise restarts the chase from the first lamp with every lamp shown dark.
    void StartFlares();
    // Stops the chase, hides every lamp and fades it to 0.
    void StopFlares();
    // Switches the bar off for good.
    void DetachFlares();
    // The chase: one lamp faded up to its visible brightness, the others down, every switchInterval.
    ob::Routine FlareSequence();

    void OnEnable() override;
    void Update() override;
};
