#pragma once

#include "platform/core/Behaviour.h"

#include <cstdint>

// Carried by world objects that damage cars harder than plain obstacles (the sandbox's shredder has
// one): they deepen and widen dents, may press a local panel dent of their own, and may crush a car
// that stays in contact with them. The intake reads it from the other collider's parents, while it is
// active and enabled.
class VehicleDamageSource final : public ob::Behaviour {
    OB_COMPONENT(VehicleDamageSource)

    enum class CrushingMode : int32_t { Disabled = 0, ShreddersOnly = 1, Enabled = 2 };

    // Factor on crush depth; read through DeformationMultiplier.
    float deformationMultiplier = 2.5f;
    // Factor on dent radius; read through RadiusMultiplier.
    float radiusMultiplier = 1.2f;
    // Mass (kg) of the panel that the source dents by itself; 0 switches the panel dent off.
    float localPanelMass = 0.0f;
    // Share of the impact energy that goes into that panel.
    float panelEnergyShare = 0.05f;
    // Largest panel dent, metres.
    float maximumPanelDent = 0.12f;
    // Smallest radius of a panel dent, metres.
    float minimumDentRadius = 0.4f;
    CrushingMode crushing = CrushingMode::ShreddersOnly;
    // Crush speed (m/s) at full yield.
    float crushingSpeed = 0.45f;
    // Contact acceleration (m/s²) at which crushing starts; never taken below 1.
    float crushingYieldAcceleration = 20.0f;
    // Set by a shredder hazard when it wakes; never cleared.
    bool registeredShredder = false;

    // deformationMultiplier, never below 1.
    float DeformationMultiplier() const;
    // radiusMultiplier clamped to 1..2.
    float RadiusMultiplier() const;
    // The source crushes cars that stay in contact: mode Enabled, or ShreddersOnly on a registered shredder.
    bool CanCrush() const;
    // Marks the source as a shredder's (a shredder hazard calls it when it wakes).
    void RegisterShredder() { registeredShredder = true; }
    // Depth (m) of the source's own panel dent for an impulse (N·s) at a closing speed (m/s); 0 at or
    // below the threshold speed or without a panel mass; at most maximumPanelDent.
    float PanelDent(float impulse, float closingSpeed, float threshold, float deceleration) const;
    // Crush depth (m) for one physics step of `step` seconds with this contact impulse on a car of
    // vehicleMass kg: starts at the yield acceleration, full crushing speed at twice it.
    float CrushingDepth(float impulse, float vehicleMass, float step) const;
};
