#pragma once

#include "platform/core/Behaviour.h"

// A hitch: a trigger on a truck's tow bar or a trailer's tongue. When another hitch of a car enters
// it, the object of the configurable joint above this one is told "AttachTrailer" with that car.
class Tavik_TrailerAttachPoint final : public ob::Behaviour {
    OB_COMPONENT(Tavik_TrailerAttachPoint)

    Tavik_TrailerAttachPoint() = default;

    void OnTriggerEnter(ob::Collider& other) override;
};
