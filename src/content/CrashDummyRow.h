#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

#include <string>
#include <vector>

// A row of standing crash-test dummies that a map places on its ground when the scene starts (a
// scene being loaded answers no physics queries until it is live). Each spot is probed straight down
// onto the ground layer; a dummy stands where the probe meets it, upright on the surface normal and
// facing `facing` as far as the surface allows, its soles (the template's origin) a hair above it so
// that it settles onto its feet. Spots with no ground under them stay empty. The dummy template is
// loaded by its resource path; without it registered the row stays empty too.
class CrashDummyRow final : public ob::Behaviour {
    OB_COMPONENT(CrashDummyRow)
    CrashDummyRow() = default;

    static constexpr float ProbeHeight = 20.0f;    // the probe starts this far above each spot (m)
    static constexpr float SpawnClearance = 0.02f; // soles above the ground (m)

    // ---- authored ----
    std::string templatePath;       // resource path of the dummy's ob::Prefab
    std::vector<ob::Vector3> spots; // world points on (or near) the ground, one dummy each
    ob::Vector3 facing{0.0f, 0.0f, 1.0f};
    int groundLayer = 0; // the layer the probe looks for

    void Start() override;
};
