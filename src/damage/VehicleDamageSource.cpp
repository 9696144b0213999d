/*
 * Turns the source's settings and a contact's impulse into bounded multipliers and dent or crush
 * depths, returning 0 where no damage applies.
 */
#include "damage/VehicleDamageSource.h"

#include "damage/VehicleImpactMath.h"

#include <algorithm>
#include <cmath>

float VehicleDamageSource::DeformationMultiplier() const { return std::max(deformationMultiplier, 1.0f); }

float VehicleDamageSource::RadiusMultiplier() const { return std::clamp(radiusMultiplier, 1.0f, 2.0f); }

bool VehicleDamageSource::CanCrush() const {
    return crushing == CrushingMode::Enabled || (crushing == CrushingMode::ShreddersOnly && registeredShredder);
}

float VehicleDamageSource::PanelDent(float impulse, float closingSpeed, float threshold, float deceleration) const {
    if (closingSpeed <= threshold || localPanelMass <= 0.0f) {
        return 0.0f;
    }
    // Impulse times speed serves as the energy, and a share of it sets the panel's speed: 2000 *
    // 10 * 0.05 / 10 kg = 100, so 10 m/s.
    float speed = std::sqrt(std::max(impulse * closingSpeed * panelEnergyShare / localPanelMass, 0.0f));
    return std::min(maximumPanelDent, VehicleImpactMath::CrushDepth(speed, threshold, deceleration));
}

float VehicleDamageSource::CrushingDepth(float impulse, float vehicleMass, float step) const {
    if (crushing == CrushingMode::Disabled || !CanCrush() || step <= 0.0f || vehicleMass <= 0.0f || impulse <= 0.0f) {
        return 0.0f;
    }
    float acceleration = impulse / (vehicleMass * step);
    // At the default 20, an acceleration of 30 gives half yield; a 0.02 s step then crushes 0.45 *
    // 0.5 * 0.02 = 0.0045 m.
    float yield = std::clamp(acceleration / std::max(crushingYieldAcceleration, 1.0f) - 1.0f, 0.0f, 1.0f);
    return std::max(crushingSpeed, 0.0f) * yield * step;
}
