#pragma once

#include "platform/core/Math.h"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

namespace ob {
class CharacterJoint;
class Collider;
class GameObject;
class Rigidbody;
class SkinnedMeshRenderer;
class Texture2D;

// How the figure is posed when it is built; its joints take this pose as their rest (zero) pose.
enum class OccupantPose {
    // Hips and knees bent a right angle, upper arms a little forward and elbows bent: a car seat.
    Seated,
    // Upright on straight legs with the arms hanging.
    Standing,
};

// The colours of the generated texture, each a band of it that one kind of part is painted with.
struct OccupantColors {
    Color skin{0.87f, 0.68f, 0.55f, 1.0f};    // head and forearms with the hands
    Color top{0.16f, 0.33f, 0.62f, 1.0f};     // chest and upper arms
    Color bottoms{0.22f, 0.22f, 0.25f, 1.0f}; // pelvis, thighs and legs
    Color shoes{0.08f, 0.07f, 0.07f, 1.0f};   // feet
    Color marker = top;                       // second colour of the checks on the chest
    bool chestMarkers = false;                // checks on the chest (the crash-test dummy's calibration marks)

    // The crash-test dummy: yellow head, chest and arms, black pelvis, legs and feet, black checks on the chest.
    static OccupantColors CrashTestDummy();
};

// What to build; every length scales with the height.
struct OccupantFigureDefinition {
    float heightMetres = 1.75f; // standing height, soles to crown (m), 0.5..2.5
    float totalMass = 75.0f;    // mass of the eleven bodies together (kg), split by BaseMass
    OccupantPose pose = OccupantPose::Seated;
    OccupantColors colors;
    int layer = 15;              // layer of every object of the figure
    const char* tag = "SeatMan"; // tag of every object of the figure
    bool kinematic = false;      // bodies start kinematic and colliders off (a dummy's parked ragdoll)
};

// A human ragdoll of eleven rigid bodies joined by character joints, with a low-poly skinned mesh:
// the root body (the pelvis) on the object it is built on, then "Spine 1", "Head", and per side
// thigh, leg (shin and foot), arm (upper arm) and forearm (with the hand). Each body object carries
// its own collider (a box for pelvis and chest, capsules for the rest) and the character joint that
// ties it to its parent body; the objects nest as the skeleton does. Bodies: 8 solver iterations,
// 3 velocity iterations, interpolated, discrete detection. Joint limits are anatomical ranges measured
// from the built pose (so a seated figure's hips already use 90° of their flexion); every joint projects
// its limb back once it is 2 cm off its parent, which holds the figure together through hard landings.
//
// Joint frames: the twist axis is each joint's bending axis, with bending forward (backward at the
// knees) the positive twist; swing 1 is the sideways bend about the figure's forward axis and swing 2
// the turn about the bone.
struct OccupantFigure {
    static constexpr int BodyCount = 11;
    // Body object names in build order; the root keeps the name of the object it is built on.
    static constexpr std::array<std::string_view, BodyCount> BodyNames = {
        "Pelvis",    "Spine 1",  "Head",      "Left Thigh",   "Right Thigh",  "Left Leg",
        "Right Leg", "Left Arm", "Right Arm", "Left Forearm", "Right Forearm"};
    // Mass of each body for a 75 kg figure, in BodyNames order (sums to 75).
    static constexpr std::array<float, BodyCount> BaseMass = {15.0f, 22.0f, 6.0f, 7.5f, 7.5f, 4.5f,
                                                              4.5f,  2.5f,  2.5f, 1.5f, 1.5f};
    static constexpr float BaseTotalMass = 75.0f;
    static constexpr int SolverIterations = 8;
    static constexpr int SolverVelocityIterations = 3;

    // In BodyNames order: bodies[0] is on the root object; joints[i - 1] joins bodies[i] to its parent.
    std::vector<Rigidbody*> bodies;
    std::vector<CharacterJoint*> joints;
    std::vector<Collider*> colliders;
    SkinnedMeshRenderer* skin = nullptr;

    // Builds the figure on `root` (which becomes the pelvis, centred on its origin, facing its +Z with
    // +Y up) and its new children. `root` should hold no other body or collider.
    static OccupantFigure Build(GameObject& root, const OccupantFigureDefinition& definition);

    // The texture painted from `colors`: a band per colour, the chest band checked when asked.
    static std::shared_ptr<Texture2D> MakeTexture(const OccupantColors& colors);

    // Height of the pelvis centre above the soles when standing (m), for a figure of `heightMetres`.
    static float StandingPelvisHeight(float heightMetres);
};

} // namespace ob
