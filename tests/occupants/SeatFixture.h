#pragma once

#include "core/GameState.h"
#include "occupants/OccupantModeEvents.h"
#include "occupants/SeatScript.h"
#include "occupants/SeatSetup.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/CharacterJoint.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace seat_test {

inline constexpr float Step = 0.015f;

// One body of the test figure: where it sits relative to its parent body, its collider and the
// pivot of its joint (in its own space).
struct Part {
    const char* name;
    const char* parent; // nullptr: the root
    ob::Vector3 offset;
    ob::Vector3 pivot;
    int shape; // 0 box, 1 capsule along direction, 2 sphere
    ob::Vector3 size;
    int direction = 1;
};

// A small seated figure with the eleven bodies of the occupant contract, facing +Z, its pelvis at
// the origin of the root: thighs forward, legs down, arms down, forearms forward. About 1.2 m tall
// seated-height class; every collider object tagged "SeatMan".
inline const std::vector<Part>& FigureParts() {
    static const std::vector<Part> parts = {
        {"Spine 1", nullptr, {0.0f, 0.30f, -0.02f}, {0.0f, -0.21f, 0.0f}, 0, {0.34f, 0.42f, 0.20f}},
        {"Head", "Spine 1", {0.0f, 0.33f, 0.0f}, {0.0f, -0.12f, 0.0f}, 2, {0.11f, 0.0f, 0.0f}},
        {"Left Thigh", nullptr, {-0.10f, -0.02f, 0.20f}, {0.0f, 0.0f, -0.20f}, 1, {0.07f, 0.40f, 0.0f}, 2},
        {"Right Thigh", nullptr, {0.10f, -0.02f, 0.20f}, {0.0f, 0.0f, -0.20f}, 1, {0.07f, 0.40f, 0.0f}, 2},
        {"Left Leg", "Left Thigh", {0.0f, -0.18f, 0.20f}, {0.0f, 0.18f, 0.0f}, 1, {0.055f, 0.36f, 0.0f}, 1},
        {"Right Leg", "Right Thigh", {0.0f, -0.18f, 0.20f}, {0.0f, 0.18f, 0.0f}, 1, {0.055f, 0.36f, 0.0f}, 1},
        {"Left Arm", "Spine 1", {-0.23f, 0.0f, 0.0f}, {0.0f, 0.15f, 0.0f}, 1, {0.045f, 0.30f, 0.0f}, 1},
        {"Right Arm", "Spine 1", {0.23f, 0.0f, 0.0f}, {0.0f, 0.15f, 0.0f}, 1, {0.045f, 0.30f, 0.0f}, 1},
        {"Left Forearm", "Left Arm", {0.0f, -0.15f, 0.13f}, {0.0f, 0.0f, -0.13f}, 1, {0.04f, 0.28f, 0.0f}, 2},
        {"Right Forearm", "Right Arm", {0.0f, -0.15f, 0.13f}, {0.0f, 0.0f, -0.13f}, 1, {0.04f, 0.28f, 0.0f}, 2},
    };
    return parts;
}

struct FigureOptions {
    bool withSpine = true; // false: "Spine 1" is called "Chest" (no belt anchor)
    bool headJoint = true; // false: the head has a body but no joint
    const char* rootName = "Pelvis";
};

// Builds the figure inactive under `parent` at `localPosition` (and rotation); activate it to seat it.
inline ob::GameObject* BuildFigure(ob::Transform* parent, const ob::Vector3& localPosition,
                                   const ob::Quaternion& localRotation = ob::Quat::Identity(),
                                   const FigureOptions& options = {}) {
    ob::GameObject* root = ob::GameObject::Create(options.rootName, parent);
    root->SetActive(false);
    root->SetTag("SeatMan");
    root->GetTransform()->SetLocalPositionAndRotation(localPosition, localRotation);
    root->AddComponent<ob::Rigidbody>();
    auto* pelvis = root->AddComponent<ob::BoxCollider>();
    pelvis->SetSize({0.32f, 0.18f, 0.22f});
    std::vector<std::pair<std::string, ob::GameObject*>> made = {{"", root}};
    auto find = [&](const char* name) {
        for (auto& [n, go] : made) {
            if (name != nullptr && n == name) {
                return go;
            }
        }
        return root;
    };
    for (const Part& part : FigureParts()) {
        std::string name = part.name;
        if (!options.withSpine && name == "Spine 1") {
            name = "Chest";
        }
        ob::GameObject* up =
            find(part.parent != nullptr && !options.withSpine && std::string(part.parent) == "Spine 1" ? "Chest"
                                                                                                       : part.parent);
        ob::GameObject* go = ob::GameObject::Create(name, up->GetTransform());
        go->SetTag("SeatMan");
        go->GetTransform()->SetLocalPosition(part.offset);
        go->AddComponent<ob::Rigidbody>();
        if (part.shape == 0) {
            go->AddComponent<ob::BoxCollider>()->SetSize(part.size);
        } else if (part.shape == 1) {
            auto* capsule = go->AddComponent<ob::CapsuleCollider>();
            capsule->SetRadius(part.size.x);
            capsule->SetHeight(part.size.y);
            capsule->SetDirection(part.direction);
        } else {
            go->AddComponent<ob::SphereCollider>()->SetRadius(part.size.x);
        }
        if (name != "Head" || options.headJoint) {
            auto* joint = go->AddComponent<ob::CharacterJoint>();
            joint->SetConnectedBody(up->GetComponent<ob::Rigidbody>());
            joint->SetAnchor(part.pivot);
            joint->SetLowTwistLimit({-30.0f});
            joint->SetHighTwistLimit({60.0f});
            joint->SetSwing1Limit({30.0f});
            joint->SetSwing2Limit({30.0f});
        }
        made.emplace_back(name, go);
    }
    root->AddComponent<SeatScript>();
    return root;
}

// Greatest distance (m) between the two anchors of any joint of the figure, belts included, as
// the simulation poses the bodies.
inline float WidestJointGap(const ob::GameObject& figure) {
    float widest = 0.0f;
    auto gap = [&](const ob::Joint& joint) {
        const ob::Rigidbody* own = joint.GetGameObject()->GetComponent<ob::Rigidbody>();
        const ob::Rigidbody* other = joint.GetConnectedBody();
        if (own == nullptr || other == nullptr) {
            return;
        }
        const ob::Vector3 a = own->GetPosition() + own->GetRotation() * joint.GetAnchor();
        const ob::Vector3 scale = other->GetTransform()->GetLossyScale();
        const ob::Vector3 b = other->GetPosition() + other->GetRotation() * (scale * joint.GetConnectedAnchor());
        widest = std::max(widest, glm::length(a - b));
    };
    for (const ob::CharacterJoint* joint : figure.GetComponentsInChildren<ob::CharacterJoint>(true)) {
        gap(*joint);
    }
    for (const ob::ConfigurableJoint* joint : figure.GetComponentsInChildren<ob::ConfigurableJoint>(true)) {
        gap(*joint);
    }
    return widest;
}

// A bare carrier: a kinematic body "Car" with the seat data and a main collider of the test's
// choosing at Body/BodyCollider, no car controller.
struct BoxCar {
    ob::GameObject* root = nullptr;
    ob::GameObject* shell = nullptr;
    VechileDataRagDoll* seats = nullptr;

    explicit BoxCar(const ob::Vector3& at = ob::Vector3(0.0f)) {
        root = ob::GameObject::Create("Car");
        root->GetTransform()->SetPosition(at);
        auto* body = root->AddComponent<ob::Rigidbody>();
        body->SetMass(1000.0f);
        body->SetIsKinematic(true);
        ob::GameObject* bodyObject = ob::GameObject::Create("Body", root->GetTransform());
        shell = ob::GameObject::Create("BodyCollider", bodyObject->GetTransform());
        seats = root->AddComponent<VechileDataRagDoll>();
    }
    template <typename C> C* Shell() {
        C* collider = shell->AddComponent<C>();
        seats->RagDollSett.vehCollider = collider;
        return collider;
    }
};

// Every test starts from the movable scene mode with no registered seats.
class SeatTest : public ::testing::Test {
protected:
    ob::Engine engine;

    void SetUp() override {
        GameState::SetScene({});
        SeatScript::ResetSeats();
        RegisterSeatComponents();
    }
    void TearDown() override { SeatScript::ResetSeats(); }
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds / Step + 0.5f); ++i) {
            engine.Tick(Step);
        }
    }
};

} // namespace seat_test
